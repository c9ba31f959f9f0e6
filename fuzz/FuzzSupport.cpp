/*
 * Gives fuzz targets their scratch files, strict readers for escaped output, and databases built
 * from fuzz input. The readers for markup, JSON and CSV return nothing at the first departure from
 * the format, so a caller can tell broken output from different output, while Fail() turns a
 * broken property into a crash. The UTF-8 check and the replacing decoder share one table of lead
 * bytes, and the functions that predict shown text build on the decoder and encoder. SQLite must
 * be configured before its first use, and a FuzzedDatabase must be closed before its file is read.
 */
#include "fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/Text.h"

namespace ordalis::fuzz {

namespace {

// Prefers the folder named in the environment, then /dev/shm, which Linux keeps in memory, then
// the system's temporary folder. mkdtemp() makes a new folder with a unique name, so fuzz
// processes running side by side do not share files.
std::string MakeScratchFolder() {
    std::error_code error;
    const char* chosen = std::getenv("ORDALIS_FUZZ_SCRATCH");
    const std::string base = chosen != nullptr && *chosen != '\0' ? std::string(chosen)
                             : std::filesystem::is_directory("/dev/shm", error)
                                 ? std::string("/dev/shm")
                                 : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/ordalis-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail("cannot make a scratch folder");
    }
    return pattern;
}

// Runs at exit, when nobody is left to handle an error, so a failed removal is ignored.
void RemoveScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
}

// The valid range of each byte of a UTF-8 sequence, by its lead byte.
struct SequenceRule {
    // Number of bytes that follow the lead byte.
    int continuations;
    // These limits hold for the first continuation byte only; the later ones may be anything from
    // 0x80 to 0xBF.
    unsigned char firstLow;
    unsigned char firstHigh;
};

// Returns nothing for bytes that cannot lead a longer sequence: stray continuations, 0xC0 and
// 0xC1, which would only give overlong forms, and 0xF5 upwards, which lie beyond U+10FFFF. ASCII
// has no rule either, so callers handle it first.
std::optional<SequenceRule> RuleOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return SequenceRule{1, 0x80, 0xBF};
    // A second byte below 0xA0 would encode a value under U+0800, which fits in two bytes.
    if (lead == 0xE0)
        return SequenceRule{2, 0xA0, 0xBF};
    if (lead >= 0xE1 && lead <= 0xEC)
        return SequenceRule{2, 0x80, 0xBF};
    // ED 9F BF is U+D7FF; a higher second byte would give a surrogate, which UTF-8 forbids.
    if (lead == 0xED)
        return SequenceRule{2, 0x80, 0x9F};
    if (lead >= 0xEE && lead <= 0xEF)
        return SequenceRule{2, 0x80, 0xBF};
    // F0 90 80 80 is U+10000, the first value that needs four bytes.
    if (lead == 0xF0)
        return SequenceRule{3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return SequenceRule{3, 0x80, 0xBF};
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (lead == 0xF4)
        return SequenceRule{3, 0x80, 0x8F};
    return std::nullopt;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Needs exactly four hex digits at the position and returns nothing if the text ends sooner. Each
// digit shifts the value by four bits, so "00e9" gives 0xE9.
std::optional<char32_t> ReadHex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    char32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = HexValue(text[at + i]);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

}  // namespace

// Never returns: abort() raises the signal that libFuzzer reports as a crash, keeping the input.
// The length is passed to the format because a string_view need not end in a zero byte.
void Fail(std::string_view what) {
    std::fprintf(stderr, "\n==ordalis-fuzz== property failed: %.*s\n",
                 static_cast<int>(what.size()), what.data());
    std::abort();
}

const std::string& ScratchFolder() {
    // Made on the first call and kept for the life of the process.
    static const std::string folder = MakeScratchFolder();
    // Registered after the folder string is built, so at exit the handler runs before that string
    // is destroyed and can still read it.
    static const bool registered = [] { return std::atexit(RemoveScratchFolder) == 0; }();
    (void)registered;
    return folder;
}

void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so the check below also sees a write that fails only at that
    // point, as on a full disk.
    file.close();
    if (!file) {
        Fail("cannot write the input file");
    }
}

// True for input that starts with an odd byte but not with SQLite's file header. The header test
// is needed because its 'S' is 83, itself odd, and a real database file would otherwise be taken
// for a description.
bool DescribesDatabase(const std::uint8_t* data, std::size_t size) {
    static constexpr std::string_view kHeader = "SQLite format 3";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    return size > 0 && data[0] % 2 == 1 && text.substr(0, kHeader.size()) != kHeader;
}

void RemoveDatabaseFiles(const std::string& path) {
    // The side files go too: SQLite could otherwise apply a journal or log left by an earlier
    // input to the new database of the same name.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        std::filesystem::remove(path + suffix, ignored);
    }
}

// Reverses escaping in one pass without rescanning its output, so "&amp;lt;" gives "&lt;" and not
// "<". A bare angle bracket or quote, or an ampersand that starts none of the listed references,
// makes the whole text invalid.
std::optional<std::string> UnescapeMarkup(std::string_view text, bool allowCarriageReturn) {
    struct Reference {
        std::string_view name;
        char character;
    };
    static constexpr Reference kReferences[] = {
        {"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},
        {"&quot;", '"'}, {"&#39;", '\''}, {"&#13;", '\r'},
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '<' || c == '>' || c == '"' || c == '\'') {
            return std::nullopt;
        }
        if (c != '&') {
            out += c;
            ++at;
            continue;
        }
        bool known = false;
        for (const Reference& reference : kReferences) {
            // Skipping the entry leaves "&#13;" unknown, so the text is refused. A raw carriage
            // return is copied either way.
            if (reference.character == '\r' && !allowCarriageReturn) {
                continue;
            }
            // substr() stops at the end of the text, so a cut-off reference such as "&am" simply
            // does not match.
            if (text.substr(at, reference.name.size()) == reference.name) {
                out += reference.character;
                at += reference.name.size();
                known = true;
                break;
            }
        }
        if (!known) {
            return std::nullopt;
        }
    }
    return out;
}

// Expects the text between the quotes of a JSON string. Raw control characters and unescaped
// quotes are refused, while other raw bytes are copied without checking that they are UTF-8.
std::optional<std::string> UnescapeJsonString(std::string_view text) {
    std::vector<char32_t> pending;  // escaped code points, encoded in one go
    std::string out;
    out.reserve(text.size());
    // Must run before each raw byte and once at the end; otherwise escaped characters would land
    // behind the text that follows them.
    const auto flush = [&] {
        if (!pending.empty()) {
            out += EncodeUtf8(pending);
            pending.clear();
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == '"') {
            return std::nullopt;
        }
        if (c != '\\') {
            flush();
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        // A lone backslash at the end escapes nothing.
        if (at + 1 >= text.size()) {
            return std::nullopt;
        }
        const char kind = text[at + 1];
        at += 2;
        switch (kind) {
            case '"':
                pending.push_back('"');
                break;
            case '\\':
                pending.push_back('\\');
                break;
            case '/':
                pending.push_back('/');
                break;
            case 'b':
                pending.push_back('\b');
                break;
            case 'f':
                pending.push_back('\f');
                break;
            case 'n':
                pending.push_back('\n');
                break;
            case 'r':
                pending.push_back('\r');
                break;
            case 't':
                pending.push_back('\t');
                break;
            case 'u': {
                const auto unit = ReadHex4(text, at);
                if (!unit) {
                    return std::nullopt;
                }
                at += 4;
                if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                    return std::nullopt;  // a low surrogate without its high one
                }
                if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                    // A high surrogate means nothing alone, so the escape of its low half has to
                    // follow directly.
                    if (text.substr(at, 2) != "\\u") {
                        return std::nullopt;
                    }
                    const auto low = ReadHex4(text, at + 2);
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                        return std::nullopt;
                    }
                    at += 6;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    pending.push_back(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
                } else {
                    pending.push_back(*unit);
                }
                break;
            }
            default:
                return std::nullopt;
        }
    }
    flush();
    return out;
}

// Reads records ending in LF or CRLF; the last may end with the text. A final line end adds no
// empty record, empty text gives no records, and a blank line gives one record with a single empty
// field.
std::optional<std::vector<std::vector<std::string>>> ParseCsv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::size_t at = 0;
    const auto atLineEnd = [&](std::size_t p) {
        return p < text.size() && (text[p] == '\n' || text.substr(p, 2) == "\r\n");
    };
    // Valid only where atLineEnd() holds; anything but a newline is then taken for the two bytes
    // of a CRLF.
    const auto lineEndLength = [&](std::size_t p) { return text[p] == '\n' ? 1U : 2U; };
    while (at < text.size()) {
        std::vector<std::string> record;
        for (;;) {
            std::string field;
            if (at < text.size() && text[at] == '"') {
                ++at;
                for (;;) {
                    if (at >= text.size()) {
                        return std::nullopt;  // never closed
                    }
                    // A doubled quote stands for one quote and a single one closes the field, so
                    // "b""c" reads as b"c. Commas and line breaks in between are plain text.
                    if (text[at] == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    field += text[at++];
                }
                if (at < text.size() && text[at] != ',' && !atLineEnd(at)) {
                    return std::nullopt;  // text after the closing quote
                }
            } else {
                while (at < text.size() && text[at] != ',' && !atLineEnd(at)) {
                    // Quotes are allowed only in quoted fields, and a carriage return only as part
                    // of a CRLF.
                    if (text[at] == '"' || text[at] == '\r' || text[at] == '\n') {
                        return std::nullopt;
                    }
                    field += text[at++];
                }
            }
            record.push_back(std::move(field));
            // A comma promises another field even at the end of the text, so "a," gives "a" and an
            // empty field.
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            break;
        }
        if (at < text.size()) {
            at += lineEndLength(at);
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Refuses overlong forms, surrogates, values beyond U+10FFFF and stray continuation bytes, all
// through the limits of RuleOf().
bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        const auto rule = RuleOf(lead);
        // The last byte of the sequence must lie inside the text: E2 82 alone needs index 2 but
        // has only 0 and 1.
        if (!rule || at + static_cast<std::size_t>(rule->continuations) >= text.size()) {
            return false;
        }
        for (int i = 1; i <= rule->continuations; ++i) {
            const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
            const unsigned char low = i == 1 ? rule->firstLow : 0x80;
            const unsigned char high = i == 1 ? rule->firstHigh : 0xBF;
            if (next < low || next > high) {
                return false;
            }
        }
        at += 1 + static_cast<std::size_t>(rule->continuations);
    }
    return true;
}

// Replaces each broken sequence by a single U+FFFD, covering the bytes that were valid up to the
// fault. E2 82 41 gives U+FFFD and then 'A'.
std::vector<char32_t> DecodeReplacingInvalid(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++at;
            continue;
        }
        const auto rule = RuleOf(lead);
        if (!rule) {
            out.push_back(0xFFFD);
            ++at;
            continue;
        }
        // Strips the length marker from the lead byte, leaving 5, 4 or 3 bits of the value.
        char32_t value = lead & (rule->continuations == 1   ? 0x1Fu
                                 : rule->continuations == 2 ? 0x0Fu
                                                            : 0x07u);
        std::size_t taken = 1;
        bool complete = true;
        for (int i = 1; i <= rule->continuations; ++i) {
            if (at + taken >= text.size()) {
                complete = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[at + taken]);
            const unsigned char low = i == 1 ? rule->firstLow : 0x80;
            const unsigned char high = i == 1 ? rule->firstHigh : 0xBF;
            if (next < low || next > high) {
                complete = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            value = (value << 6) | (next & 0x3Fu);
            ++taken;
        }
        out.push_back(complete ? value : 0xFFFD);
        // A byte that failed the range test is not counted, so the next round reads it afresh as a
        // possible lead.
        at += taken;
    }
    return out;
}

// Picks the shortest form by size, so U+00E9 becomes C3 A9. It does not check its input: a
// surrogate would be encoded like any other value and give invalid UTF-8.
std::string EncodeUtf8(const std::vector<char32_t>& codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (const char32_t c : codePoints) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string HtmlShown(std::string_view text) {
    return VisibleControlCharacters(text);
}

// XML 1.0 allows neither U+FFFE nor U+FFFF, so both become U+FFFD, as invalid bytes already do in
// the decoder.
std::string XmlShown(std::string_view text) {
    std::string shown;
    for (const char32_t c : DecodeReplacingInvalid(text)) {
        shown += VisibleControlCharacters(EncodeUtf8({c == 0xFFFE || c == 0xFFFF ? 0xFFFD : c}));
    }
    return shown;
}

// A leading =, +, - or @ can make a spreadsheet read a cell as a formula, so "=1+1" is expected as
// "'=1+1". The test looks at the text after control characters were made visible.
std::string CsvShown(std::string_view text) {
    std::string shown = VisibleControlCharacters(text);
    if (!shown.empty() && std::string_view("=+-@").find(shown.front()) != std::string_view::npos) {
        shown.insert(shown.begin(), '\'');
    }
    return shown;
}

}  // namespace ordalis::fuzz

namespace ordalis::fuzz {

// SQLite's own allocations bypass AddressSanitizer's allocator, which costs more than all the
// reading; SQLite is not the code under test, and what our code takes from it is copied at
// once into memory that AddressSanitizer watches. Each block carries its size in front.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);
extern "C" void __libc_free(void* pointer);

namespace {

constexpr std::size_t kSizeHeader = 16;  // keeps the blocks 16-byte aligned

// Stores the requested size at the start of the block and hands out the address 16 bytes further
// on, so 100 bytes take 116. Such a pointer must come back through SqliteFree() or
// SqliteRealloc(), which step back to the real start.
void* SqliteMalloc(int size) {
    auto* block =
        static_cast<unsigned char*>(__libc_malloc(static_cast<std::size_t>(size) + kSizeHeader));
    if (block == nullptr) {
        return nullptr;
    }
    const auto stored = static_cast<std::size_t>(size);
    std::memcpy(block, &stored, sizeof stored);
    return block + kSizeHeader;
}

void SqliteFree(void* pointer) {
    // Null has no header to step back to.
    if (pointer != nullptr) {
        __libc_free(static_cast<unsigned char*>(pointer) - kSizeHeader);
    }
}

// Expects a pointer from SqliteMalloc() or an earlier call, not null. If it fails, the old block
// stays valid with its old size, since the header is rewritten only after the null check.
void* SqliteRealloc(void* pointer, int size) {
    auto* block = static_cast<unsigned char*>(
        __libc_realloc(static_cast<unsigned char*>(pointer) - kSizeHeader,
                       static_cast<std::size_t>(size) + kSizeHeader));
    if (block == nullptr) {
        return nullptr;
    }
    const auto stored = static_cast<std::size_t>(size);
    std::memcpy(block, &stored, sizeof stored);
    return block + kSizeHeader;
}

// SQLite asks for the size of a block it holds; the answer comes from the header.
int SqliteSize(void* pointer) {
    std::size_t stored = 0;
    std::memcpy(&stored, static_cast<unsigned char*>(pointer) - kSizeHeader, sizeof stored);
    return static_cast<int>(stored);
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
int SqliteRoundup(int size) {
    return (size + 7) & ~7;
}
int SqliteInit(void*) {
    return SQLITE_OK;
}
void SqliteShutdown(void*) {}

}  // namespace

// Must run before anything else uses SQLite, as sqlite3_config() refuses these options once the
// library is initialised. Single-thread mode drops SQLite's mutexes, so it may then be used by
// only one thread at a time.
void ConfigureSqliteForFuzzing() {
    static const sqlite3_mem_methods kMethods = {SqliteMalloc,   SqliteFree,    SqliteRealloc,
                                                 SqliteSize,     SqliteRoundup, SqliteInit,
                                                 SqliteShutdown, nullptr};
    // Setting the variable, even to nothing, keeps SQLite on its default allocator.
    const bool plainMalloc = std::getenv("ORDALIS_FUZZ_SQLITE_ASAN_MALLOC") == nullptr;
    if (sqlite3_config(SQLITE_CONFIG_SINGLETHREAD) != SQLITE_OK ||
        (plainMalloc && sqlite3_config(SQLITE_CONFIG_MALLOC, &kMethods) != SQLITE_OK)) {
        Fail("SQLite was already in use when the harness configured it");
    }
}

FuzzedDatabase::FuzzedDatabase(const std::string& path) {
    RemoveDatabaseFiles(path);
    if (sqlite3_open_v2(path.c_str(), &connection_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        Fail("cannot create a database file");
    }
    // The file is throwaway, so crash protection is given up for speed. Both settings come before
    // BEGIN because SQLite does not change them inside a transaction.
    Execute("PRAGMA journal_mode=OFF");
    Execute("PRAGMA synchronous=OFF");
    Execute("BEGIN");  // one write of the file at the end instead of one per row
}

FuzzedDatabase::~FuzzedDatabase() {
    Close();
}

// Commits the transaction opened by the constructor, without which the inserted rows would not be
// kept. Clearing the pointer lets the destructor call this again after an explicit close.
void FuzzedDatabase::Close() {
    if (connection_ != nullptr) {
        Execute("COMMIT");
        sqlite3_close(connection_);
        connection_ = nullptr;
    }
}

bool FuzzedDatabase::Execute(const std::string& sql) {
    return sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Builds one placeholder per column, so 3 columns give "(?,?,?)". With fewer binders than columns
// the rest stay NULL, and surplus binders are ignored. The table name goes into the SQL as it is,
// so the caller must quote it where needed.
bool FuzzedDatabase::InsertRow(
    const std::string& table, int columns,
    const std::vector<std::function<void(sqlite3_stmt*, int)>>& binders) {
    std::string sql = "INSERT INTO " + table + " VALUES (";
    for (int i = 0; i < columns; ++i) {
        sql += i == 0 ? "?" : ",?";
    }
    sql += ")";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    for (int i = 0; i < columns && static_cast<std::size_t>(i) < binders.size(); ++i) {
        // SQLite numbers its parameters from 1, not 0.
        binders[static_cast<std::size_t>(i)](statement, i + 1);
    }
    const bool inserted = sqlite3_step(statement) == SQLITE_DONE;
    // Finalized even when the step failed, because sqlite3_close() refuses to close a connection
    // with open statements.
    sqlite3_finalize(statement);
    return inserted;
}

// Draws the value now and returns a function that only binds it, so the provider is not needed
// later. Text has two of the choices and is thus drawn twice as often as each other kind; a real
// number comes up only if allowed.
std::function<void(sqlite3_stmt*, int)> FuzzedValue(FuzzedDataProvider& provider, bool allowReal,
                                                    std::size_t maxText) {
    switch (provider.ConsumeIntegralInRange<int>(0, allowReal ? 5 : 4)) {
        case 0:
            return [](sqlite3_stmt* s, int i) { sqlite3_bind_null(s, i); };
        case 1: {
            // Includes both sides of the signed and unsigned 32-bit limits, where a conversion to
            // a narrower type goes wrong: 2147483647 still fits an int and 2147483648 does not.
            static constexpr std::int64_t kEdges[] = {0,
                                                      1,
                                                      -1,
                                                      200,
                                                      201,
                                                      2147483647LL,
                                                      2147483648LL,
                                                      -2147483648LL,
                                                      4294967295LL,
                                                      4294967296LL,
                                                      INT64_MIN,
                                                      INT64_MAX};
            const std::int64_t value = provider.ConsumeBool()
                                           ? provider.PickValueInArray(kEdges)
                                           : provider.ConsumeIntegral<std::int64_t>();
            return [value](sqlite3_stmt* s, int i) { sqlite3_bind_int64(s, i, value); };
        }
        case 2:
        case 3:
            return TextValue(provider.ConsumeRandomLengthString(maxText));
        case 4: {
            std::string bytes = provider.ConsumeRandomLengthString(maxText);
            return [bytes](sqlite3_stmt* s, int i) {
                // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so they need not outlive
                // the binder.
                sqlite3_bind_blob(s, i, bytes.data(), static_cast<int>(bytes.size()),
                                  SQLITE_TRANSIENT);
            };
        }
        default: {
            const double value = provider.ConsumeFloatingPoint<double>();
            return [value](sqlite3_stmt* s, int i) { sqlite3_bind_double(s, i, value); };
        }
    }
}

// The length is passed explicitly, so zero bytes inside the text and invalid UTF-8 reach the
// database unchanged.
std::function<void(sqlite3_stmt*, int)> TextValue(std::string text) {
    return [text = std::move(text)](sqlite3_stmt* s, int i) {
        sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    };
}

}  // namespace ordalis::fuzz
