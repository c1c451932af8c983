#pragma once
// Uploads of weather tables and result workbooks into the two folders the
// input panel lists: the check of one weather CSV file, the copy that never
// replaces a file, and the summary box at the end of an upload.
//
// GUI thread for the uploads themselves; the check and the copy touch no
// widget and may run anywhere.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/config/config.h"
#include "src/mvc/view/view_hooks.h"

namespace sylvara::mvc {

inline constexpr const char* WEATHER_DIALOG_CAPTION = "Select Weather File(s)";
inline constexpr const char* WEATHER_DIALOG_FILTER = "CSV Files (*.csv)";
inline constexpr const char* RESULTS_DIALOG_CAPTION = "Select Results File(s)";
inline constexpr const char* RESULTS_DIALOG_FILTER = "Excel Files (*.xlsx)";

// The head of a CSV file grows past this only with absurd header lines; a
// longer head is refused instead of read on.
inline constexpr std::size_t MAX_CSV_HEAD_BYTES = std::size_t{1} << 20;

// Reads up to `size` bytes into `into`; 0 at the end.
using ReadBlock = std::function<std::size_t(char* into, std::size_t size)>;

// The start of a CSV text, read block by block from `read`: as many bytes
// as `head` asks for, and never a block more.
class CsvHead {
public:
    // Each read asks for one page.
    static constexpr std::size_t BLOCK_BYTES = 4096;

    explicit CsvHead(ReadBlock read, std::size_t max_bytes = MAX_CSV_HEAD_BYTES);

    // The text up to the end of the `records`-th non-blank record as read
    // with `delimiter` (a quoted field may hold line breaks), or all of it
    // when it has fewer. A head longer than max_bytes raises a ValueError.
    std::string head(char delimiter, std::size_t records);
    // Bytes read so far.
    std::size_t bytes_read() const noexcept { return text_.size(); }

private:
    ReadBlock read_;
    std::size_t max_bytes_;
    std::string text_;
    bool at_end_ = false;
};

// (valid, message): the check of one weather file before it is copied into
// settings.WEATHER_UPLOAD_DIR, reading its header line and at most one data
// row whatever its size. The message is empty when the file passes; the
// check never throws.
std::pair<bool, std::string> validate_weather_file(const std::string& file_path,
                                                   const GuiFolderSettings& settings = gui_folder_settings());

// Copies the regular file `from` to `to` with its contents, its permission
// bits (rwx for owner, group and others) and its access and modification
// times. The copy is written into a temporary sibling and given the name
// `to` only when whole, without replacing anything: a file or link standing
// there, even one that appeared during the copy, is a FileExistsError. So a
// copy killed part way leaves nothing under `to`; the temporaries such
// copies left are removed first (platform::remove_stale_temporaries). Any
// other failure (a full disk, a file-size limit) is an IOError with the
// system's reason and the path `to`, and removes the temporary.
void copy_file_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

enum class UploadBox { Information, Critical, Warning };

struct UploadSummary {
    UploadBox box;
    std::string title;
    std::string text;
};

// The box shown at the end of an upload; at least one list is not empty.
UploadSummary upload_summary(const std::vector<std::string>& uploaded, const std::vector<std::string>& failed);

// The upload operations of the view.
void show_upload_result(const ViewHooks& view, const std::vector<std::string>& uploaded,
                        const std::vector<std::string>& failed);
void upload_weather_files(const ViewHooks& view, const GuiFolderSettings& settings = gui_folder_settings());
void upload_results_files(const ViewHooks& view, const GuiFolderSettings& settings = gui_folder_settings());

}  // namespace sylvara::mvc
