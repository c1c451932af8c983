// Uploads of weather tables and result workbooks: the weather check on the
// header line and one data row, the copy that never replaces a file, the
// summary boxes, and the two uploads as the menu runs them, with scripted
// dialogs and a recording window.

#include <QtTest>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "src/mvc/view/uploads.h"
#include "tests/src/mvc/fake_user_dialogs.h"
#include "tests/support/child_process.h"
#include "tests/support/folder_contents.h"

namespace fs = std::filesystem;
using sylvara::GuiFolderSettings;
using sylvara::mvc::ViewHooks;

namespace {

// The same six names, in the same order, that init() puts into the setting as required columns.
constexpr const char* HEADER = "Hour,Temperature,Sunrise,Sunset,CO2,Light";

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes this process has read through system calls so far.
long long bytes_read_by_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// Runs `work` as an unprivileged user when the tests run as root, who reads
// and writes past any permission; the text it returns comes back.
std::string as_unprivileged(const std::function<std::string()>& work) {
    if (::geteuid() != 0) return work();
    return test_support::in_child([&] {
               // The group is dropped first, because after setuid the process no longer has the
               // right to change it. This happens in a child, so the test process keeps its own
               // rights.
               return (::setgid(65534) == 0 && ::setuid(65534) == 0) ? work() : "could not drop privileges";
           })
        .text;
}

// Every entry under `folder`; a file past 1 MiB is only said to be large.
std::map<std::string, std::string> tree(const fs::path& folder) { return test_support::entries_below(folder, 1u << 20); }

using test_support::ChildEnd;
using test_support::dead_pid;
using test_support::in_child;

// The names in `folder` that start with `prefix`.
std::vector<std::string> names_starting(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error code, a folder that does not exist yet gives an empty list instead of an
    // exception, so wait_for_file can start polling before an upload has created its folder.
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
    return names;
}

// Waits until a file whose name starts with one of `prefixes` stands in
// `folder` with at least `bytes`; false after a minute.
bool wait_for_file(const fs::path& folder, const std::vector<std::string>& prefixes, std::uintmax_t bytes) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        std::vector<std::string> names;
        for (const std::string& prefix : prefixes)
            for (std::string& name : names_starting(folder, prefix)) names.push_back(std::move(name));
        for (const std::string& name : names) {
            std::error_code ignored;
            // The file may be renamed or removed between the listing and this call; the error then
            // only means another round. With `bytes` at 0, existing is enough.
            const std::uintmax_t size = fs::file_size(folder / name, ignored);
            if (!ignored && size >= bytes) return true;
        }
        // A short pause, so that a copy is noticed while it is still running.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

// A window that records its boxes and list rebuilds, in order.
struct RecordingWindow {
    // A box is stored as "kind|title|message" and a list rebuild as a plain name, so one
    // comparison of the whole list checks texts, number and order together.
    QStringList events;
    // The hooks hold a pointer to this window, so it has to outlive every use of them.
    ViewHooks hooks() {
        ViewHooks h;
        h.display_information_message = [this](const QString& t, const QString& m) { events << "information|" + t + "|" + m; };
        h.display_error_message = [this](const QString& t, const QString& m) { events << "critical|" + t + "|" + m; };
        h.display_warning_message = [this](const QString& t, const QString& m) { events << "warning|" + t + "|" + m; };
        h.populate_weather_file_combobox = [this] { events << "weather list"; };
        h.populate_comparison_file_combobox = [this] { events << "comparison list"; };
        return h;
    }
};

}  // namespace

// Every test works below root_, with both upload folders redirected there, so a comparison of the
// tree under root_ shows everything an upload changed in it. QtTest runs init() before and
// cleanup() after each test function and each data row, so no test sees another's files.
class TestUploads : public QObject {
    Q_OBJECT

    fs::path root_;
    // Set afresh by init(), so a test may change it freely.
    GuiFolderSettings settings_;

    // Worked out from settings_ on each call, so both folders follow a test that changes the
    // setting.
    fs::path weather_dir() const { return settings_.WEATHER_UPLOAD_DIR; }
    fs::path results_dir() const { return settings_.RESULTS_UPLOAD_DIR; }
    // Writes a file to be picked and gives its path, replacing one of the same name. Different
    // values of `folder` allow two picked files that share a file name.
    fs::path source(const std::string& name, const std::string& bytes, const std::string& folder = "picked") const {
        fs::create_directories(root_ / folder);
        write(root_ / folder / name, bytes);
        return root_ / folder / name;
    }

private slots:
    void init() {
        // The process id in the name keeps test runs going on at the same time out of each other's
        // folder.
        root_ = fs::temp_directory_path() / ("torvalin_uploads_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        // The mode set next does not depend on the umask: the unprivileged user of as_unprivileged
        // must be able to pass through this folder to reach the files.
        fs::create_directories(root_);
        ::chmod(root_.c_str(), 0755);
        // The settings are read first and then overridden where the tests depend on them, so the
        // folders and required columns here are the tests' own.
        settings_ = sylvara::read_gui_folder_settings();
        settings_.WEATHER_UPLOAD_DIR = (root_ / "data" / "shared").string();
        settings_.RESULTS_UPLOAD_DIR = (root_ / "Results").string();
        settings_.WEATHER_REQUIRED_COLUMN_ORDER = {"Hour", "Temperature", "Sunrise", "Sunset", "CO2", "Light"};
    }

    void cleanup() {
        // Errors are ignored, since a folder that cannot be removed is not a failure of the test
        // that just ended.
        std::error_code ignored;
        fs::permissions(root_, fs::perms::all, ignored);
        fs::remove_all(root_, ignored);
    }

    // ---- The weather check ---------------------------------------------------

    void weather_check_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");  // empty: passes
        const QByteArray row = "0,12.5,6.2,20.1,400,0\n";
        QTest::newRow("comma") << QByteArray(HEADER) + "\n" + row << "";
        QTest::newRow("semicolon") << QByteArray("Hour;Temperature;Sunrise;Sunset;CO2;Light\n0;12.5;6.2;20.1;400;0\n") << "";
        QTest::newRow("extra columns, comma") << QByteArray("Day,") + HEADER + ",Rain\nmonday,0,12.5,6.2,20.1,400,0,x\n" << "";
        // The required columns may stand in any order, and the text in Note passes because only
        // required columns are tested for numbers.
        QTest::newRow("extra columns, semicolon")
            << QByteArray("Light;CO2;Sunset;Sunrise;Temperature;Hour;Note\n0;400;20.1;6.2;12.5;0;sunny\n") << "";
        // Covers several allowances at once: the leading blank line is skipped, quotes around
        // numbers are taken off, 4e2 counts as a number and the empty Light cell passes.
        QTest::newRow("CRLF, blank line first, quoted numbers")
            << QByteArray("\r\n") + HEADER + "\r\n\"0\",\"12.5\",6.2,20.1,4e2,\r\n" << "";
        // If the mark were left in place it would become part of the first name, and Hour would be
        // reported as missing.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + HEADER + "\n" + row << "";
        // "warm" is no number, but it stands in the second data row, which the check does not look
        // at.
        QTest::newRow("text in the second data row") << QByteArray(HEADER) + "\n" + row + "1,warm,6.2,20.1,400,0\n" << "";
        QTest::newRow("header only") << QByteArray(HEADER) + "\n" << "File has no data rows.";
        QTest::newRow("empty") << QByteArray() << "File is empty or has no header row.";
        QTest::newRow("blank lines and a mark only") << QByteArray("\xEF\xBB\xBF\n\n") << "File is empty or has no header row.";
        QTest::newRow("no CO2") << QByteArray("Hour,Temperature,Sunrise,Sunset,Light\n0,12.5,6.2,20.1,0\n")
                                << "Missing required columns: CO2";
        // Column names are compared with their case.
        QTest::newRow("hour for Hour") << QByteArray("hour,Temperature,Sunrise,Sunset,CO2,Light\n") + row
                                       << "Missing required columns: Hour";
        // The header lacks Hour, Sunrise and Light, and the message lists them in the order of the
        // setting, whatever order the present columns have.
        QTest::newRow("missing in the setting's order")
            << QByteArray("Temperature,Sunset,CO2\n12.5,20.1,400\n") << "Missing required columns: Hour, Sunrise, Light";
        // Both faults are present, missing columns and no data row; the columns are reported.
        QTest::newRow("missing before no rows") << QByteArray("Hour,Temperature\n") << "Missing required columns: Sunrise, Sunset, CO2, Light";
        // With ";" as the separator, "12,5" stays one field and is not a number. Sunrise has the
        // same fault with "6,2", but Temperature comes first in the setting, and only the first
        // failing column is named.
        QTest::newRow("decimal commas in a semicolon file")
            << QByteArray("Hour;Temperature;Sunrise;Sunset;CO2;Light\n0;12,5;6,2;20.1;400;0\n")
            << "Column 'Temperature' must contain numeric values.";
        // "n/a" is text, not an empty cell. CO2 and Light both fail, and CO2 is named because it
        // comes earlier.
        QTest::newRow("text in the first row, tested in order")
            << QByteArray(HEADER) + "\n0,12.5,6.2,20.1,n/a,dark\n" << "Column 'CO2' must contain numeric values.";
        QTest::newRow("empty cells pass") << QByteArray(HEADER) + "\n0,,6.2,,400,\n" << "";
        // The bad bytes are in the data row, so the header alone would have passed. Failures to
        // read or parse the file carry the prefix "Error reading file: ".
        QTest::newRow("not UTF-8") << QByteArray(HEADER) + "\n0,12.5,6.2,20.1,400,\xFF\xFE\n"
                                   << "Error reading file: 'w.csv' is not UTF-8 text";
        QTest::newRow("a row longer than the header")
            << QByteArray(HEADER) + "\n0,12.5,6.2,20.1,400,0,1\n"
            << "Error reading file: Cannot read CSV file 'w.csv': line 2 has 7 fields, the header has 6";
    }

    void weather_check() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // The name is fixed because some of the expected messages quote it.
        const fs::path file = source("w.csv", bytes.toStdString());
        const auto [valid, text] = sylvara::mvc::validate_weather_file(file.string(), settings_);
        QCOMPARE(QString::fromStdString(text), message);
        // The two results must agree: a file is valid exactly when its message is empty.
        QCOMPARE(valid, message.isEmpty());
    }

    // The numbers are tested in the setting's own order.
    void the_setting_orders_the_number_tests() {
        // Temperature and CO2 both hold text, so the name in the message tells which of them was
        // tested first.
        const fs::path file = source("w.csv", std::string(HEADER) + "\n0,warm,6.2,20.1,much,0\n");
        QCOMPARE(sylvara::mvc::validate_weather_file(file.string(), settings_).second,
                 std::string("Column 'Temperature' must contain numeric values."));
        settings_.WEATHER_REQUIRED_COLUMN_ORDER = {"CO2", "Temperature"};
        QCOMPARE(sylvara::mvc::validate_weather_file(file.string(), settings_).second,
                 std::string("Column 'CO2' must contain numeric values."));
    }

    void files_that_cannot_be_checked_are_named() {
        fs::create_directories(weather_dir());
        // The contents are valid, so the name already taken in the upload folder is the only
        // reason to refuse the file.
        const fs::path good = source("taken.csv", std::string(HEADER) + "\n0,1,2,3,4,5\n");
        write(weather_dir() / "taken.csv", "already here");
        QCOMPARE(sylvara::mvc::validate_weather_file(good.string(), settings_).second,
                 std::string("A file named 'taken.csv' already exists. Please rename your file before uploading."));
        // A dangling link in the folder is a name taken too.
        fs::create_symlink(root_ / "nowhere", weather_dir() / "linked.csv");
        // A test that follows links would find nothing at "linked.csv", since the target does not
        // exist; the check has to look at the link itself.
        const fs::path linked = source("linked.csv", std::string(HEADER) + "\n0,1,2,3,4,5\n");
        QVERIFY(!sylvara::mvc::validate_weather_file(linked.string(), settings_).first);

        fs::create_directories(root_ / "folder.csv");
        const struct {
            fs::path path;
            std::string message;
        } cases[] = {
            {root_ / "folder.csv", "Error reading file: '" + (root_ / "folder.csv").string() + "' is a folder, not a file"},
            {root_ / "missing.csv", "Error reading file: No such file or directory: '" + (root_ / "missing.csv").string() + "'"},
        };
        for (const auto& c : cases) QCOMPARE(sylvara::mvc::validate_weather_file(c.path.string(), settings_).second, c.message);

        // A FIFO is refused at once instead of waited on.
        const fs::path fifo = root_ / "fifo.csv";
        // Opening a FIFO for reading normally blocks until a writer opens it, and none ever does
        // here, so a check that simply opened the file would hang the test.
        QCOMPARE(::mkfifo(fifo.c_str(), 0644), 0);
        QCOMPARE(sylvara::mvc::validate_weather_file(fifo.string(), settings_).second,
                 "Error reading file: '" + fifo.string() + "' is not a regular file");

        const fs::path locked = source("locked.csv", std::string(HEADER) + "\n0,1,2,3,4,5\n");
        fs::permissions(locked, fs::perms::none);
        // Root can read a file that has no permission bits, so the refusal can only be seen as
        // another user.
        const std::string message = as_unprivileged([&] { return sylvara::mvc::validate_weather_file(locked.string(), settings_).second; });
        QCOMPARE(message, "Error reading file: Permission denied: '" + locked.string() + "'");
    }

    // Only the header line and the first data row are read, whatever comes
    // after them.
    void a_huge_file_is_checked_from_its_first_lines() {
        const fs::path file = source("huge.csv", std::string(HEADER) + "\n0,12.5,6.2,20.1,400,0\n");
        // Growing the file adds a hole that reads as zero bytes and takes almost no disk space.
        // The two good lines stay at the start.
        QCOMPARE(::truncate(file.c_str(), 2LL << 30), 0);  // 2 GiB, sparse
        const long long before = bytes_read_by_process();
        const auto [valid, message] = sylvara::mvc::validate_weather_file(file.string(), settings_);
        // The counter covers the whole process, including the reading of the counter itself, so
        // the limit of 16 KiB leaves room beyond the two short lines.
        const long long read = bytes_read_by_process() - before;
        QVERIFY2(valid, message.c_str());
        QVERIFY2(read >= 0 && read <= 16 * 1024, qPrintable(QString::number(read)));
    }

    void the_head_ends_with_its_last_record() {
        // An endless text: the head comes back all the same, one block read.
        std::size_t calls = 0;
        // The reader fills every block completely and never reports an end, so the head has to
        // stop by itself. The offset from earlier calls keeps the 16-character text running on
        // without a seam across blocks of equal size.
        sylvara::mvc::CsvHead endless([&](char* into, std::size_t size) {
            ++calls;
            const std::string text = "a,\"b\nc\";d\r\n\n1,2\n";
            std::size_t n = 0;
            for (; n < size; ++n) into[n] = text[(n + (calls - 1) * size) % text.size()];
            return n;
        });
        // With "," the quoted field holds a line break, so the first record runs to "d\r\n". The
        // blank line is kept in the result but not counted, and "1,2" is the second record.
        QCOMPARE(endless.head(',', 2), std::string("a,\"b\nc\";d\r\n\n1,2\n"));
        QCOMPARE(calls, std::size_t{1});
        // With ";" the quote is text in the middle of a field, so the line
        // break inside it ends the first record.
        QCOMPARE(endless.head(';', 2), std::string("a,\"b\nc\";d\r"));

        // A first line without end is refused at the limit.
        sylvara::mvc::CsvHead one_line([](char* into, std::size_t size) {
            std::fill(into, into + size, 'x');
            return size;
        }, 64 * 1024);
        QVERIFY_THROWS_EXCEPTION(platform::ValueError, one_line.head(',', 2));
        // The limit may be passed by at most one block, as data arrives in whole blocks.
        QVERIFY(one_line.bytes_read() <= 64 * 1024 + sylvara::mvc::CsvHead::BLOCK_BYTES);
    }

    // ---- The copy --------------------------------------------------------------

    void a_copy_keeps_contents_times_and_permissions() {
        // The length 13 is given because the literal contains a zero byte, which would otherwise
        // end the string after "binary". The 3 MiB behind it make the copy more than a single
        // small write.
        const std::string bytes = std::string("binary\0bytes\n", 13) + std::string(3 << 20, 'z');
        const fs::path from = source("w.csv", bytes);
        ::chmod(from.c_str(), 0640);
        // utimensat takes the access time first and the modification time second; they differ, so
        // a mix-up of the two would show.
        const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
        QCOMPARE(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
        const fs::path to = root_ / "copy.csv";
        sylvara::mvc::copy_file_without_replacing(from, to);
        struct stat status {};
        QCOMPARE(::stat(to.c_str(), &status), 0);  // before reading it moves the access time
        QCOMPARE(read(to), bytes);
        // The mask removes the file type and leaves the permission and special bits.
        QCOMPARE(status.st_mode & 07777, 0640u);
        QCOMPARE(status.st_mtim.tv_sec, times[1].tv_sec);
        QCOMPARE(status.st_mtim.tv_nsec, times[1].tv_nsec);
        // The access time is compared in whole seconds only, unlike the modification time above.
        QCOMPARE(status.st_atim.tv_sec, times[0].tv_sec);
        // A read-only source gives a read-only copy.
        ::chmod(from.c_str(), 0444);
        sylvara::mvc::copy_file_without_replacing(from, root_ / "copy2.csv");
        // These three read bits together are the 0444 set on the source.
        QCOMPARE(fs::status(root_ / "copy2.csv").permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }

    // The refusal is the copy's own, so a file that appeared after any
    // check is not overwritten, and a link is not written through.
    void a_copy_never_replaces_anything() {
        const fs::path from = source("w.csv", "new");
        const fs::path taken = root_ / "taken.csv";
        write(taken, "old");
        QVERIFY_THROWS_EXCEPTION(platform::FileExistsError, sylvara::mvc::copy_file_without_replacing(from, taken));
        QCOMPARE(read(taken), std::string("old"));
        const fs::path link = root_ / "link.csv";
        // The target does not exist. A plain open for writing would follow the link and create
        // target.csv, which the last check of this test rules out.
        fs::create_symlink(root_ / "target.csv", link);
        QVERIFY_THROWS_EXCEPTION(platform::FileExistsError, sylvara::mvc::copy_file_without_replacing(from, link));
        QVERIFY(!fs::exists(root_ / "target.csv"));
    }

    // A full disk: the write fails part way, and no partial file is left.
    void a_failed_write_leaves_no_partial_copy() {
        const fs::path from = source("big.xlsx", std::string(256 * 1024, 'b'));
        const fs::path to = root_ / "big_copy.xlsx";
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Going past the file-size limit raises SIGXFSZ, which ends the process by default. When
        // it is ignored, the write fails with an error that the copy can report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved;
        // 64 KiB against a source of 256 KiB, so the copy starts normally and fails on the way.
        limit.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string message;
        try {
            sylvara::mvc::copy_file_without_replacing(from, to);
        } catch (const platform::IOError& error) {
            message = error.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The limit and the signal handling belong to the whole process and are put back before
        // the checks, because a failed check leaves the function at once.
        std::signal(SIGXFSZ, previous);
        // The message names the file that was asked for, not a temporary one.
        QCOMPARE(message, "File too large: '" + to.string() + "'");
        QVERIFY(!fs::exists(to));
    }

    // A file that appears at the name while the copy runs is not replaced:
    // the copy is put in place only where nothing stands.
    void a_file_appearing_during_the_copy_is_kept() {
        const fs::path from = source("big.xlsx", "head");
        // 64 MiB give the main thread time to act while the copy is still running.
        QCOMPARE(::truncate(from.c_str(), 64LL << 20), 0);  // sparse
        const fs::path to = root_ / "big.xlsx";
        // Stays as it is if the copy wrongly succeeds, so the comparison below then shows
        // "copied".
        std::string message = "copied";
        std::thread copy([&] {
            try {
                sylvara::mvc::copy_file_without_replacing(from, to);
            } catch (const platform::FileExistsError& error) {
                message = error.what();
            } catch (const std::exception& error) {
                // An exception that left the thread function would end the whole test program, so
                // other errors become text as well.
                message = std::string("other error: ") + error.what();
            }
        });
        // The temporary file shows that the copy has begun; its size does not matter here.
        const bool started = wait_for_file(root_, {".big.xlsx.tmp"}, 0);
        write(to, "appeared");
        // Joined before any check: a failed check returns at once, and destroying a thread that is
        // still joinable ends the program. After the join, `message` can also be read without a
        // race.
        copy.join();
        QVERIFY(started);
        QCOMPARE(message, "File exists: '" + to.string() + "'");
        QCOMPARE(read(to), std::string("appeared"));
        QVERIFY(names_starting(root_, ".big.xlsx.tmp").empty());
    }

    // Each way an upload can end, into a fresh folder or with its copy
    // killed or cut short: the file whole in the upload folder, or a clear
    // error naming it; nothing written elsewhere, no temporary left, and no
    // earlier file changed.
    void an_upload_ends_whole_or_not_at_all_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("weather");
        // Two kinds times four endings give eight rows; each runs with a fresh root_.
        for (const bool weather : {false, true}) {
            const char* kind = weather ? "weather: " : "results: ";
            QTest::newRow((std::string(kind) + "a fresh folder").c_str()) << "fresh" << weather;
            QTest::newRow((std::string(kind) + "a file-size limit").c_str()) << "limit" << weather;
            QTest::newRow((std::string(kind) + "a copy killed part way, then stale").c_str()) << "killed" << weather;
            QTest::newRow((std::string(kind) + "stale temporaries of killed copies").c_str()) << "stale" << weather;
        }
    }

    void an_upload_ends_whole_or_not_at_all() {
        QFETCH(QString, how);
        QFETCH(bool, weather);
        const fs::path folder = weather ? weather_dir() : results_dir();
        const std::string name = weather ? "w.csv" : "r.xlsx";
        const std::string temporary_prefix = "." + name + ".tmp";
        // A valid weather table, so the weather upload passes its check and reaches the copy. For
        // a results file it is just some bytes.
        const std::string head = std::string(HEADER) + "\n0,12.5,6.2,20.1,400,0\n";
        // Runs one whole upload as the menu does, with a dialog that answers with one picked file,
        // and gives back what the window recorded. It is also called inside child processes, where
        // the events come back as joined text.
        const auto upload = [&](const fs::path& picked) {
            auto fake = std::make_unique<FakeUserDialogs>();
            fake->file_answers = {QString::fromStdString(picked.string())};
            sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
            RecordingWindow window;
            if (weather) sylvara::mvc::upload_weather_files(window.hooks(), settings_);
            else sylvara::mvc::upload_results_files(window.hooks(), settings_);
            return window.events;
        };
        const QString list = weather ? "weather list" : "comparison list";
        const QString success = "information|Upload Successful|Successfully uploaded 1 file(s):\n" + QString::fromStdString(name);

        if (how == "fresh") {
            const fs::path picked = source(name, head);
            // The box comes first and the list is rebuilt after it.
            QCOMPARE(upload(picked), (QStringList{success, list}));
            QCOMPARE(read(folder / name), head);
            auto after = tree(root_);
            const std::string stored = fs::relative(folder / name, root_).string();
            QCOMPARE(after.at(stored), head);
            std::map<std::string, std::string> expected = {{"picked", "<folder>"}, {"picked/" + name, head}, {stored, head}};
            // Adds each folder the upload had to make. For "data/shared/w.csv" these are
            // "data/shared" and "data"; the parent of "data" is empty and ends the loop.
            for (fs::path up = fs::path(stored).parent_path(); !up.empty(); up = up.parent_path()) expected[up.string()] = "<folder>";
            QCOMPARE(after, expected);
            return;
        }

        // An earlier good file in the folder.
        fs::create_directories(folder);
        write(folder / "earlier.xlsx", "an earlier good file");

        if (how == "limit") {
            // The padding follows the first data row, so a weather file still passes its check and
            // only the copy runs into the limit.
            const fs::path picked = source(name, head + std::string(256 * 1024, '0'));
            const auto before = tree(root_);
            // The limit is set in a child process, so the test itself can go on writing files of
            // any size.
            const ChildEnd end = in_child([&] {
                // Without this the signal could end the child before the upload reports anything;
                // the check on WIFEXITED below would show that.
                platform::ignore_file_size_signal();
                const rlimit limit{64 * 1024, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                return upload(picked).join("\n").toStdString();
            });
            QVERIFY2(WIFEXITED(end.status), qPrintable(QString("the child ended by signal %1").arg(WTERMSIG(end.status))));
            QCOMPARE(QString::fromStdString(end.text), QString::fromStdString("critical|Upload Failed|Failed to upload 1 file(s):\n" + name +
                                                                             ": File too large: '" + (folder / name).string() + "'"));
            // The same tree as before means no partial file, no temporary and an unchanged earlier
            // file.
            QCOMPARE(tree(root_), before);
            return;
        }

        if (how == "killed") {
            const fs::path picked = source(name, head);
            // The added zero bytes come after the valid rows, so a weather file still passes its
            // check. The size keeps the copy busy long enough to be killed in the middle.
            QCOMPARE(::truncate(picked.c_str(), 1LL << 30), 0);  // 1 GiB, sparse
            const auto before = tree(root_);
            bool seen = false;
            const ChildEnd end = in_child([&] { return upload(picked).join("\n").toStdString(); },
                                          [&](pid_t child) {
                                              // Killed once a megabyte is copied, under
                                              // whichever name.
                                              seen = wait_for_file(folder, {temporary_prefix + std::to_string(child) + "_", name},
                                                                   1u << 20);
                                              ::kill(child, SIGKILL);
                                          });
            QVERIFY(seen);
            QVERIFY(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGKILL);
            // symlink_status does not follow links, so even a dangling link under the real name
            // would count as something left there.
            QVERIFY2(!fs::exists(fs::symlink_status(folder / name)), "a part of the copy under the real name");
            const std::vector<std::string> left = names_starting(folder, temporary_prefix);
            // A killed process cannot clean up, so exactly one temporary file is expected to
            // remain.
            QCOMPARE(left.size(), std::size_t{1});
            auto after = tree(root_);
            // With that leftover taken out, the tree must equal the one before. Large files appear
            // in it only as large, so the 1 GiB source is not compared byte by byte.
            after.erase(fs::relative(folder / left[0], root_).string());
            QCOMPARE(after, before);
            // Once it has lain a while, the next copy of the name removes it.
            fs::last_write_time(folder / left[0], fs::file_time_type::clock::now() - std::chrono::minutes(2));
        }

        if (how == "stale") {
            // The process that would own these temporaries no longer runs, and they are made five
            // minutes old. There are two of them, so removing just one is not enough.
            const std::string dead = std::to_string(dead_pid());
            for (const std::string& stale : {temporary_prefix + dead + "_0", temporary_prefix + dead + "_1"}) {
                write(folder / stale, "half a copy");
                fs::last_write_time(folder / stale, fs::file_time_type::clock::now() - std::chrono::minutes(5));
            }
        }

        // Another file's temporary and a look-alike are not the copy's.
        const std::string other = ".earlier.xlsx.tmp" + std::to_string(dead_pid()) + "_0";
        write(folder / other, "not this copy's");
        fs::last_write_time(folder / other, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        // This one lacks the leading dot, so it could be a user's own file.
        write(folder / (name + ".tmp1_0"), "a look-alike");
        // The killed and the stale case both go on to this second upload. The separate folder
        // leaves the first picked file untouched.
        const fs::path picked = source(name, head, "again");
        auto before = tree(root_);
        // What is expected afterwards is the current tree without the temporaries of this name;
        // the loop takes out exactly those that the next upload has to remove.
        for (const std::string& stale : names_starting(folder, temporary_prefix))
            before.erase(fs::relative(folder / stale, root_).string());
        QCOMPARE(upload(picked), (QStringList{success, list}));
        QVERIFY(names_starting(folder, temporary_prefix).empty());
        auto after = tree(root_);
        QCOMPARE(after.at(fs::relative(folder / name, root_).string()), head);
        // The new file is the only addition allowed; everything else must match.
        after.erase(fs::relative(folder / name, root_).string());
        QCOMPARE(after, before);
    }

    // ---- Summaries ---------------------------------------------------------------

    void summary_boxes_data() {
        QTest::addColumn<QStringList>("uploaded");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QString>("event");
        QTest::newRow("all copied") << QStringList{"a.csv", "b.csv"} << QStringList{}
                                    << "information|Upload Successful|Successfully uploaded 2 file(s):\na.csv\nb.csv";
        QTest::newRow("none copied") << QStringList{} << QStringList{"a.csv: why"}
                                     << "critical|Upload Failed|Failed to upload 1 file(s):\na.csv: why";
        // Each part has its own count, here 1 and 2, and a blank line separates the copied files
        // from the failed ones.
        QTest::newRow("some copied") << QStringList{"a.csv"} << QStringList{"b.csv: why", "c.csv: because"}
                                     << "warning|Partial Upload|Uploaded 1 file(s):\na.csv\n\nFailed 2 file(s):\nb.csv: why\nc.csv: because";
    }

    void summary_boxes() {
        QFETCH(QStringList, uploaded);
        QFETCH(QStringList, failed);
        QFETCH(QString, event);
        std::vector<std::string> up, down;
        for (const QString& s : uploaded) up.push_back(s.toStdString());
        for (const QString& s : failed) down.push_back(s.toStdString());
        RecordingWindow window;
        sylvara::mvc::show_upload_result(window.hooks(), up, down);
        // Exactly one box is shown, and the summary itself rebuilds no list.
        QCOMPARE(window.events, QStringList{event});
    }

    // ---- The uploads ---------------------------------------------------------------

    void cancelling_creates_and_shows_nothing() {
        for (const bool weather : {true, false}) {
            auto fake = std::make_unique<FakeUserDialogs>();
            // Taken before the move: the scope owns the dialogs afterwards, and the reference
            // stays usable while the scope lives. No answers are set, which stands for a cancelled
            // dialog.
            FakeUserDialogs& dialogs = *fake;
            sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
            RecordingWindow window;
            // The folders are nested and do not exist, so checking for the topmost ones below also
            // shows that no parent folder was made.
            settings_.WEATHER_UPLOAD_DIR = (root_ / "a" / "b" / "weather").string();
            settings_.RESULTS_UPLOAD_DIR = (root_ / "c" / "results").string();
            if (weather) sylvara::mvc::upload_weather_files(window.hooks(), settings_);
            else sylvara::mvc::upload_results_files(window.hooks(), settings_);
            QCOMPARE(dialogs.calls.size(), std::size_t{1});
            QCOMPARE(dialogs.calls[0].title, QString(weather ? "Select Weather File(s)" : "Select Results File(s)"));
            QCOMPARE(dialogs.calls[0].text, QString());
            QCOMPARE(dialogs.calls[0].filter, QString(weather ? "CSV Files (*.csv)" : "Excel Files (*.xlsx)"));
            QVERIFY(window.events.empty());
            QVERIFY(!fs::exists(root_ / "a") && !fs::exists(root_ / "c"));
        }
    }

    void two_weather_files_of_one_name_copy_the_first() {
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        const std::string first = std::string(HEADER) + "\n0,1,2,3,4,5\n";
        // The second file has one more row, so the contents of the copy tell which of the two was
        // taken.
        dialogs.file_answers = {QString::fromStdString(source("w.csv", first, "one").string()),
                                QString::fromStdString(source("w.csv", first + "1,1,2,3,4,5\n", "two").string())};
        RecordingWindow window;
        sylvara::mvc::upload_weather_files(window.hooks(), settings_);
        QCOMPARE(read(weather_dir() / "w.csv"), first);
        // The second file is refused because the first already stands in the upload folder, so
        // each file is copied before the next one is checked. One copied file is enough for the
        // list to be rebuilt.
        QCOMPARE(window.events,
                 (QStringList{"warning|Partial Upload|Uploaded 1 file(s):\nw.csv\n\nFailed 1 file(s):\n"
                                       "w.csv: A file named 'w.csv' already exists. Please rename your file before uploading.",
                                       "weather list"}));
    }

    void a_second_results_workbook_of_one_name_is_refused() {
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        dialogs.file_answers = {QString::fromStdString(source("r.xlsx", "first", "one").string()),
                                QString::fromStdString(source("r.xlsx", "second", "two").string())};
        RecordingWindow window;
        sylvara::mvc::upload_results_files(window.hooks(), settings_);
        // The contents are not a real workbook; a results upload copies the bytes without checking
        // them.
        QCOMPARE(read(results_dir() / "r.xlsx"), std::string("first"));
        QCOMPARE(window.events, (QStringList{"warning|Partial Upload|Uploaded 1 file(s):\nr.xlsx\n\nFailed 1 file(s):\n"
                                                      "r.xlsx: A file with this name already exists",
                                                      "comparison list"}));
    }

    // When nothing is copied the lists are left as they are.
    void nothing_copied_rebuilds_no_list() {
        for (const bool weather : {true, false}) {
            auto fake = std::make_unique<FakeUserDialogs>();
            FakeUserDialogs& dialogs = *fake;
            sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
            // This file was never created, so the upload fails for either kind. Only the start of
            // the message is compared, because the reason differs between the two.
            dialogs.file_answers = {QString::fromStdString((root_ / "gone.csv").string())};
            RecordingWindow window;
            if (weather) sylvara::mvc::upload_weather_files(window.hooks(), settings_);
            else sylvara::mvc::upload_results_files(window.hooks(), settings_);
            // The single event is the error box; a rebuilt list would be a second one.
            QCOMPARE(window.events.size(), qsizetype{1});
            QVERIFY(window.events[0].startsWith("critical|Upload Failed|Failed to upload 1 file(s):\ngone.csv: "));
        }
    }

    // Each bad file is reported in the summary and the others go on; nothing
    // is overwritten.
    void bad_files_are_reported_one_by_one() {
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        fs::create_directories(root_ / "folder.xlsx");
        // The length 7 keeps the zero bytes inside the string, which would otherwise be cut after
        // four bytes.
        const fs::path binary = source("binary.xlsx", std::string("PK\x03\x04\0\0\xFF", 7));
        const fs::path accented = source("Wetter_Zürich_äöü.xlsx", "umlauts");
        // The folder comes first, so the two copies after it show that a failure does not stop the
        // rest.
        dialogs.file_answers = {QString::fromStdString((root_ / "folder.xlsx").string()),
                                QString::fromStdString(binary.string()), QString::fromUtf8(accented.string())};
        RecordingWindow window;
        sylvara::mvc::upload_results_files(window.hooks(), settings_);
        QCOMPARE(window.events.size(), qsizetype{2});
        QCOMPARE(window.events[0], QString::fromUtf8("warning|Partial Upload|Uploaded 2 file(s):\nbinary.xlsx\nWetter_Zürich_äöü.xlsx"
                                                     "\n\nFailed 1 file(s):\nfolder.xlsx: '") +
                                       QString::fromStdString((root_ / "folder.xlsx").string()) + "' is a folder, not a file");
        QCOMPARE(read(results_dir() / "Wetter_Zürich_äöü.xlsx"), std::string("umlauts"));

        // A weather file that is binary is refused by its check.
        dialogs.file_answers = {QString::fromStdString(source("binary.csv", std::string("\x89PNG\r\n\x1a\n\0\xFF", 10)).string())};
        sylvara::mvc::upload_weather_files(window.hooks(), settings_);
        // The events of both uploads are in one list. A failed upload adds only its box, so the
        // last entry is the one to look at.
        QVERIFY2(window.events.back().startsWith("critical|Upload Failed|Failed to upload 1 file(s):\nbinary.csv: Error reading file: "),
                 qPrintable(window.events.back()));
        QVERIFY(!fs::exists(weather_dir() / "binary.csv"));
    }

    // A folder in the way of the target folder: every file reports it.
    void a_target_folder_that_cannot_be_made_is_reported() {
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        // A plain file holds the name of the results folder, so the folder cannot be made and the
        // upload must leave that file alone.
        write(root_ / "Results", "a file in the way");
        dialogs.file_answers = {QString::fromStdString(source("r.xlsx", "x").string())};
        RecordingWindow window;
        sylvara::mvc::upload_results_files(window.hooks(), settings_);
        QCOMPARE(window.events.size(), qsizetype{1});
        // The comparison stops before the system's own reason, which is not fixed here.
        QVERIFY2(window.events[0].startsWith("critical|Upload Failed|Failed to upload 1 file(s):\nr.xlsx: Cannot create the folder '" +
                                             QString::fromStdString(results_dir().string()) + "': "),
                 qPrintable(window.events[0]));
        QCOMPARE(read(root_ / "Results"), std::string("a file in the way"));
    }

    // A folder the user may not write into: the copy's reason is reported.
    void a_read_only_target_folder_is_reported() {
        fs::create_directories(results_dir());
        ::chmod(results_dir().c_str(), 0555);
        // The mode set next lets the other user read the source, so the refusal can only come from
        // the target folder.
        const fs::path from = source("r.xlsx", "x");
        ::chmod(from.c_str(), 0644);
        const std::string message = as_unprivileged([&]() -> std::string {
            try {
                sylvara::mvc::copy_file_without_replacing(from, results_dir() / "r.xlsx");
                // Returned only if the copy wrongly succeeds, so that the comparison below shows
                // it.
                return "copied";
            } catch (const std::exception& error) {
                return error.what();
            }
        });
        // The message gives the name that was asked for, even though the copy works through a
        // temporary file.
        QCOMPARE(message, "Permission denied: '" + (results_dir() / "r.xlsx").string() + "'");
        QVERIFY(!fs::exists(results_dir() / "r.xlsx"));
        ::chmod(results_dir().c_str(), 0755);
    }
};

// The test class is declared in a .cpp file, so the moc code for its Q_OBJECT is included after
// it.
QTEST_MAIN(TestUploads)
#include "test_uploads.moc"
