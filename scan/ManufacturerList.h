#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scan/ManufacturerIndex.h"

namespace ordalis {

// The manufacturer list: KEY=VENDOR lines, KEY the upper-case hexadecimal prefix of a MAC
// address block (6, 7 or 9 digits), sorted by KEY. The text itself is the database; an index
// over it makes the lookup fast without changing its answer.
//
// Loading is not thread-safe; after loading, any number of threads may look up at once.
class ManufacturerList {
  public:
    ManufacturerList() = default;
    // The index views the text, so the object stays where it was made.
    ManufacturerList(const ManufacturerList&) = delete;
    ManufacturerList& operator=(const ManufacturerList&) = delete;

    // Loads the list linked into the program; true when it is there and not empty.
    bool LoadManufacturerList();
    // Loads a copy of any text in the same format.
    void LoadFromText(std::string_view text);
    bool IsLoaded() const { return loaded_; }

    // True with the vendor (at most 499 characters) of the first line, in list order, whose
    // key begins the MAC text without its ":" (ignoring case); lines of the subdivided-block
    // owner "IEEE Registration Authority" are passed over. False with an empty vendor when
    // no line matches; false with the vendor untouched when nothing is loaded.
    bool LookupManufacturer(std::string_view mac, std::string& vendor) const;
    // The same answer from a pass over every line in list order.
    bool LookupManufacturerLinear(std::string_view mac, std::string& vendor) const;

  private:
    void Unload();

    bool loaded_ = false;
    std::string_view text_;
    std::vector<char> ownedText_;
    ManufacturerIndex index_;
};

// The list text linked into the program; its size comes from the link, not from a zero byte.
std::string_view EmbeddedManufacturerText();

}  // namespace ordalis
