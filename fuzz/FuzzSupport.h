#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/OutputRoutes.h"

namespace ordalis::fuzz {

// Stops the run as a crash that libFuzzer records with its input.
[[noreturn]] void Fail(std::string_view what);
inline void Check(bool condition, std::string_view what) {
    if (!condition) {
        Fail(what);
    }
}

// Output routes that show nothing; the parsers only need somewhere to send their narration.
class QuietRoutes : public OutputRoutes {
  public:
    int ShowStatus(std::string_view) override { return 1; }
    int ShowMessage(std::string_view, MessageIcon) override { return 1; }
    bool AskYesNo(std::string_view) override { return false; }
    int ShowProgress(int) override { return 1; }
    std::chrono::milliseconds ProgressInterval() const override {
        return std::chrono::milliseconds(250);
    }
    void ShowAfterSummary(const std::vector<std::string>&) override {}
    void ShowMailSending(std::string_view) override {}
    void ShowMailSent(bool) override {}
    void ShowRunningText(std::string_view, std::string_view) override { ++runningTexts; }
    void ShowFailure(std::string_view, std::string_view) override {}
    bool ContinueWithoutDatabase(std::string_view, std::string_view) override { return true; }
    void AnnounceHost(std::string_view) override {}
    void ShowScanProgress(int, std::uint64_t, std::uint64_t) override {}
    void ShowScanSummary(std::uint64_t, std::int32_t, double) override {}
    void ConsolePrint(std::string_view) override {}
    void ConsoleError(std::string_view) override {}
    int GetConsoleColour() override { return kConsoleDefault; }
    void SetConsoleColour(int) override {}

    int runningTexts = 0;
};

// A folder of this process alone, removed at a normal exit: under ORDALIS_FUZZ_SCRATCH when
// set, else in memory when /dev/shm exists.
const std::string& ScratchFolder();

// Replaces the file with exactly these bytes.
void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Whether an input of a database target describes the file (an odd first byte) rather than
// being its bytes; a real SQLite file (whose header begins with 'S') is always taken as bytes.
bool DescribesDatabase(const std::uint8_t* data, std::size_t size);

// Removes a SQLite file with its journal, WAL and shared-memory files, so that nothing of one
// input reaches the next.
void RemoveDatabaseFiles(const std::string& path);

// Strict readers of the escapes the reports use. Each gives nothing for a text that the
// format's rules do not allow.

// HTML/XML text: only &amp; &lt; &gt; &quot; &#39; (and &#13; when allowCarriageReturn) and
// no raw '<', '>', '"', '\''.
std::optional<std::string> UnescapeMarkup(std::string_view text, bool allowCarriageReturn);

// The inside of a JSON string (RFC 8259 7): no raw '"', '\\' or control character; escapes
// decoded to UTF-8, surrogate pairs joined, lone surrogates refused.
std::optional<std::string> UnescapeJsonString(std::string_view text);

// CSV records of RFC 4180 (CR LF or LF line ends); a quote must open a field and close it.
std::optional<std::vector<std::vector<std::string>>> ParseCsv(std::string_view text);

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Invalid UTF-8 replaced by U+FFFD, one per maximal subpart of an ill-formed sequence (the
// Unicode standard's recommended practice); the code points of the result.
std::vector<char32_t> DecodeReplacingInvalid(std::string_view text);

// UTF-8 of code points.
std::string EncodeUtf8(const std::vector<char32_t>& codePoints);

// A value as each report shows it, read back: HTML with control characters as visible escapes;
// XML the same over its code points (invalid UTF-8, U+FFFE and U+FFFF as U+FFFD); a CSV cell
// as HTML with a quote before a first "=", "+", "-" or "@".
std::string HtmlShown(std::string_view text);
std::string XmlShown(std::string_view text);
std::string CsvShown(std::string_view text);

}  // namespace ordalis::fuzz

struct sqlite3;
struct sqlite3_stmt;
class FuzzedDataProvider;

namespace ordalis::fuzz {

// SQLite set up for a single-threaded harness: no mutexes and no lookaside buffers, which
// under AddressSanitizer cost more than the reading they speed up. Called once, before any
// other SQLite call.
void ConfigureSqliteForFuzzing();

// A database file made by SQLite from fuzzed rows, for readers that would otherwise rarely
// see a well-formed file. Journal and syncing are off and all rows go in one transaction,
// written when the object closes: the file is thrown away after the run.
class FuzzedDatabase {
  public:
    explicit FuzzedDatabase(const std::string& path);
    ~FuzzedDatabase();
    FuzzedDatabase(const FuzzedDatabase&) = delete;
    FuzzedDatabase& operator=(const FuzzedDatabase&) = delete;

    bool Execute(const std::string& sql);
    // Inserts one row of values into the table's first columns; false when SQLite refuses
    // it (a constraint, a missing column).
    bool InsertRow(const std::string& table, int columns,
                   const std::vector<std::function<void(sqlite3_stmt*, int)>>& binders);
    void Close();

  private:
    sqlite3* connection_ = nullptr;
};

// A binder of one value of any SQLite type taken from the data: NULL, an integer (often at a
// 32-bit boundary), text, a blob, and (when allowed) a real.
std::function<void(sqlite3_stmt*, int)> FuzzedValue(FuzzedDataProvider& provider, bool allowReal,
                                                    std::size_t maxText);

// A binder of text.
std::function<void(sqlite3_stmt*, int)> TextValue(std::string text);

}  // namespace ordalis::fuzz
