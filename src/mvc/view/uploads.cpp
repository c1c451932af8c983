#include "src/mvc/view/uploads.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/workbook/csv.h"
#include "src/mvc/view/user_dialogs.h"

namespace fs = std::filesystem;

namespace sylvara::mvc {

namespace {

constexpr std::size_t INCOMPLETE = std::string_view::npos;

// Where the `records`-th non-blank record of `text` ends, by the CSV
// reader's rules: a quote opens a quoted field only at the start of a
// field; inside one, "" is a quote and a line break is text. INCOMPLETE
// when more text is needed to know.
std::size_t head_end(std::string_view text, char delimiter, std::size_t records, bool at_end) {
    std::size_t pos = 0;
    std::size_t found = 0;
    while (found < records) {
        if (pos >= text.size()) return at_end ? text.size() : INCOMPLETE;
        const bool blank = text[pos] == '\n' || text[pos] == '\r';
        bool field_start = true;
        for (;;) {
            if (pos >= text.size()) return at_end ? text.size() : INCOMPLETE;
            const char c = text[pos++];
            if (c == '\n' || c == '\r') break;
            if (c == delimiter) {
                field_start = true;
                continue;
            }
            if (c == '"' && field_start) {
                for (;;) {
                    if (pos >= text.size()) return at_end ? text.size() : INCOMPLETE;
                    if (text[pos++] != '"') continue;
                    if (pos >= text.size() && !at_end) return INCOMPLETE;
                    if (pos < text.size() && text[pos] == '"') {
                        ++pos;
                        continue;
                    }
                    break;
                }
            }
            field_start = false;
        }
        if (!blank) ++found;
    }
    return pos;
}

std::string system_error_text(int error, const fs::path& path) {
    return std::string(std::strerror(error)) + ": '" + path.string() + "'";
}

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const noexcept { return fd_; }
    // Closes now; the close's own error, 0 when it succeeded.
    int close() noexcept {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Opens `path` for reading without blocking on a FIFO, and refuses
// anything but a regular file. Its status goes to `status`.
Descriptor open_regular_file(const fs::path& path, struct stat& status) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throw platform::IOError(system_error_text(errno, path));
    if (::fstat(fd.get(), &status) != 0) throw platform::IOError(system_error_text(errno, path));
    if (S_ISDIR(status.st_mode)) throw platform::IOError("'" + path.string() + "' is a folder, not a file");
    if (!S_ISREG(status.st_mode)) throw platform::IOError("'" + path.string() + "' is not a regular file");
    return fd;
}

std::size_t read_some(int fd, char* into, std::size_t size, const fs::path& path) {
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw platform::IOError(system_error_text(errno, path));
    }
}

// Whether the weather reader takes a first-row cell as a number: a whole
// or decimal number, quoted or not, or nothing at all.
bool reads_as_number(const platform::Cell& cell) {
    if (cell.is_empty() || cell.is_number()) return true;
    if (!cell.is_text()) return false;
    const std::string& text = cell.as_text();
    if (text.empty()) return true;
    const std::size_t sign = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (sign >= text.size()) return false;
    const char first = text[sign];
    if (!((first >= '0' && first <= '9') || first == '.')) return false;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + sign, end, value);
    return error == std::errc() && stop == end;
}

void check_utf8(const std::string& text, const std::string& name) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decoder.hasError()) throw platform::ValueError("'" + name + "' is not UTF-8 text");
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A path as the file system takes it from a dialog's answer.
fs::path local_path(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

std::string file_name_of(const QString& path) { return local_path(path).filename().string(); }

std::string weather_exists_message(const std::string& name) {
    return "A file named '" + name + "' already exists. Please rename your file before uploading.";
}

// The target folder made with its parents; its failure, or "" when the
// folder stands.
std::string make_folder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(fs::path(folder), error);
    if (error) return "Cannot create the folder '" + folder + "': " + error.message();
    return {};
}

QStringList pick_files(const ViewHooks& view, const char* caption, const char* filter) {
    return user_dialogs().get_open_file_names(view.parent, caption, QString(), filter);
}

}  // namespace

// ---- CSV head ----------------------------------------------------------------

CsvHead::CsvHead(ReadBlock read, std::size_t max_bytes) : read_(std::move(read)), max_bytes_(max_bytes) {}

std::string CsvHead::head(char delimiter, std::size_t records) {
    for (;;) {
        const std::size_t end = head_end(text_, delimiter, records, at_end_);
        if (end != INCOMPLETE) return text_.substr(0, end);
        if (text_.size() >= max_bytes_)
            throw platform::ValueError("the first " + std::to_string(records) + " lines are longer than " +
                                       std::to_string(max_bytes_) + " bytes");
        char block[BLOCK_BYTES];
        const std::size_t n = read_(block, sizeof block);
        if (n == 0) at_end_ = true;
        text_.append(block, n);
    }
}

// ---- Weather check -----------------------------------------------------------

std::pair<bool, std::string> validate_weather_file(const std::string& file_path, const GuiFolderSettings& settings) {
    try {
        const fs::path path(file_path);
        const std::string name = path.filename().string();
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(fs::path(settings.WEATHER_UPLOAD_DIR) / name, ignored)))
            return {false, weather_exists_message(name)};

        struct stat status {};
        const Descriptor fd = open_regular_file(path, status);
        CsvHead head([&](char* into, std::size_t size) { return read_some(fd.get(), into, size, path); });
        // A header and one data row: ";" first, "," when ";" gives a single
        // column.
        const auto table_with = [&](char delimiter) {
            std::string text = head.head(delimiter, 2);
            check_utf8(text, name);
            return platform::parse_csv(text, {delimiter, platform::Header::FirstRow, false}, name);
        };
        platform::Table table = table_with(';');
        if (table.column_count() == 1) table = table_with(',');

        if (table.column_count() == 0) return {false, "File is empty or has no header row."};
        std::vector<std::string> missing;
        for (const std::string& column : settings.WEATHER_REQUIRED_COLUMN_ORDER)
            if (!table.has_column(column)) missing.push_back(column);
        if (!missing.empty()) return {false, "Missing required columns: " + joined(missing, ", ")};
        if (table.row_count() == 0) return {false, "File has no data rows."};
        for (const std::string& column : settings.WEATHER_REQUIRED_COLUMN_ORDER)
            if (!reads_as_number(table.at(0, table.column(column))))
                return {false, "Column '" + column + "' must contain numeric values."};
        return {true, ""};
    } catch (const std::exception& error) {
        return {false, std::string("Error reading file: ") + error.what()};
    } catch (...) {
        return {false, "Error reading file: an error of unknown kind"};
    }
}

// ---- Copy --------------------------------------------------------------------

namespace {

struct Temporary {
    Descriptor fd;
    fs::path path;
};

// A fresh temporary beside `to`, named as platform::temporary_sibling
// names it so that one left by a killed copy is known for what it is.
Temporary create_temporary_beside(const fs::path& to) {
    fs::path path;
    const int fd = platform::create_temporary_sibling(to, path, S_IRUSR | S_IWUSR);
    if (fd < 0) throw platform::IOError(system_error_text(errno, to));
    return {Descriptor(fd), std::move(path)};
}

// Gives the finished temporary the name `to` unless something stands there
// by then: 0, or the error. renameat2 without replacing; where the file
// system does not offer that, a second link, then the temporary's name
// removed. Either way the temporary's own name is left to the caller.
int place_without_replacing(const fs::path& temporary, const fs::path& to) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    if (::link(temporary.c_str(), to.c_str()) != 0) return errno;
    ::unlink(temporary.c_str());
    return 0;
}

}  // namespace

void copy_file_without_replacing(const fs::path& from, const fs::path& to) {
    struct stat status {};
    const Descriptor source = open_regular_file(from, status);
    // Refused before a byte is copied; the placing below refuses again
    // whatever appeared meanwhile.
    struct stat standing {};
    if (::lstat(to.c_str(), &standing) == 0) throw platform::FileExistsError(system_error_text(EEXIST, to));
    // What an earlier copy killed part way left.
    platform::remove_stale_temporaries(to);
    // The copy is written under a temporary name, so the real name never
    // holds a part of it, whenever the copy stops.
    Temporary copy = create_temporary_beside(to);
    Descriptor& target = copy.fd;
    const fs::path& temporary = copy.path;
    const auto fail = [&](int error, const fs::path& where) {
        if (target.get() >= 0) target.close();
        ::unlink(temporary.c_str());
        if (error == EEXIST) throw platform::FileExistsError(system_error_text(EEXIST, where));
        throw platform::IOError(system_error_text(error, where));
    };
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, from);
        }
        if (n == 0) break;
        for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
            const ssize_t written = ::write(target.get(), buffer.data() + done, static_cast<std::size_t>(n) - done);
            if (written < 0) {
                if (errno == EINTR) continue;
                fail(errno, to);
            }
            done += static_cast<std::size_t>(written);
        }
    }
    if (::fchmod(target.get(), status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) fail(errno, to);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (::futimens(target.get(), times) != 0) fail(errno, to);
    // A full disk can show only when the data reaches it, and some file
    // systems report a failed write only at the close.
    if (::fsync(target.get()) != 0) fail(errno, to);
    if (const int error = target.close(); error != 0) fail(error, to);
    if (const int error = place_without_replacing(temporary, to); error != 0) fail(error, to);
}

// ---- Summary -----------------------------------------------------------------

UploadSummary upload_summary(const std::vector<std::string>& uploaded, const std::vector<std::string>& failed) {
    const std::string n = std::to_string(uploaded.size());
    const std::string m = std::to_string(failed.size());
    if (failed.empty())
        return {UploadBox::Information, "Upload Successful",
                "Successfully uploaded " + n + " file(s):\n" + joined(uploaded, "\n")};
    if (uploaded.empty())
        return {UploadBox::Critical, "Upload Failed", "Failed to upload " + m + " file(s):\n" + joined(failed, "\n")};
    return {UploadBox::Warning, "Partial Upload",
            "Uploaded " + n + " file(s):\n" + joined(uploaded, "\n") + "\n\nFailed " + m + " file(s):\n" +
                joined(failed, "\n")};
}

void show_upload_result(const ViewHooks& view, const std::vector<std::string>& uploaded,
                        const std::vector<std::string>& failed) {
    const UploadSummary summary = upload_summary(uploaded, failed);
    switch (summary.box) {
        case UploadBox::Information: view.display_information_message(qt(summary.title), qt(summary.text)); break;
        case UploadBox::Critical: view.display_error_message(qt(summary.title), qt(summary.text)); break;
        case UploadBox::Warning: view.display_warning_message(qt(summary.title), qt(summary.text)); break;
    }
}

// ---- Uploads -----------------------------------------------------------------

void upload_weather_files(const ViewHooks& view, const GuiFolderSettings& settings) {
    const QStringList paths = pick_files(view, WEATHER_DIALOG_CAPTION, WEATHER_DIALOG_FILTER);
    if (paths.isEmpty()) return;
    std::vector<std::string> uploaded, failed;
    const std::string folder_error = make_folder(settings.WEATHER_UPLOAD_DIR);
    for (const QString& path : paths) {
        const std::string name = file_name_of(path);
        if (!folder_error.empty()) {
            failed.push_back(name + ": " + folder_error);
            continue;
        }
        const auto [valid, message] = validate_weather_file(local_path(path).string(), settings);
        if (!valid) {
            failed.push_back(name + ": " + message);
            continue;
        }
        try {
            copy_file_without_replacing(local_path(path), fs::path(settings.WEATHER_UPLOAD_DIR) / name);
            uploaded.push_back(name);
        } catch (const platform::FileExistsError&) {
            // Appeared since the check.
            failed.push_back(name + ": " + weather_exists_message(name));
        } catch (const std::exception& error) {
            failed.push_back(name + ": " + error.what());
        }
    }
    show_upload_result(view, uploaded, failed);
    if (!uploaded.empty()) view.populate_weather_file_combobox();
}

void upload_results_files(const ViewHooks& view, const GuiFolderSettings& settings) {
    const QStringList paths = pick_files(view, RESULTS_DIALOG_CAPTION, RESULTS_DIALOG_FILTER);
    if (paths.isEmpty()) return;
    std::vector<std::string> uploaded, failed;
    const std::string folder_error = make_folder(settings.RESULTS_UPLOAD_DIR);
    for (const QString& path : paths) {
        const std::string name = file_name_of(path);
        if (!folder_error.empty()) {
            failed.push_back(name + ": " + folder_error);
            continue;
        }
        const fs::path destination = fs::path(settings.RESULTS_UPLOAD_DIR) / name;
        std::error_code ignored;
        try {
            if (fs::exists(fs::symlink_status(destination, ignored)))
                throw platform::FileExistsError(name);
            copy_file_without_replacing(local_path(path), destination);
            uploaded.push_back(name);
        } catch (const platform::FileExistsError&) {
            failed.push_back(name + ": A file with this name already exists");
        } catch (const std::exception& error) {
            failed.push_back(name + ": " + error.what());
        }
    }
    show_upload_result(view, uploaded, failed);
    if (!uploaded.empty()) view.populate_comparison_file_combobox();
}

}  // namespace sylvara::mvc
