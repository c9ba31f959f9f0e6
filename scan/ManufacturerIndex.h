#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ordalis {

// A prefix index over the manufacturer list text that answers exactly as the first-match pass
// does, for any text, sorted or not.
//
// A line matches a digit string D when its folded key K equals the first |K| characters of D.
// So the lines that match D are, for each key length L, the lines whose folded key equals
// D[0, L). For every L the index keeps the earliest such line per folded key; the earliest of
// those over all lengths is the first line in list order that matches, which is the answer of
// the pass. The index holds views into the text, which must outlive it.
class ManufacturerIndex {
  public:
    ManufacturerIndex() = default;
    ManufacturerIndex(const ManufacturerIndex&) = delete;
    ManufacturerIndex& operator=(const ManufacturerIndex&) = delete;

    void Build(std::string_view text);
    void Clear();

    // The vendor of the first matching line for a folded digit string, if any. Safe to call
    // from many threads at once: it only reads.
    std::optional<std::string_view> Find(std::string_view digits) const;

  private:
    struct KeyLength {
        std::size_t length = 0;
        // Folded key to the number of its earliest line in list order.
        std::unordered_map<std::string_view, std::size_t> firstLine;
    };

    std::vector<std::string_view> vendors_;  // of the answering lines, in list order
    std::vector<char> foldedKeys_;           // the keys the maps view, in upper case
    std::vector<KeyLength> lengths_;         // ascending by length
};

}  // namespace ordalis
