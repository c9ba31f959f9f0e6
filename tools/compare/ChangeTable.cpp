/*
 * Turns changes into the cells, the terminal table and the summary line that the reports share.
 * ChangeTable builds all lines first, then measures them, then prints, because a column's width is
 * known only when its last cell is. Control characters are replaced only in the table; ChangeCells
 * returns the values as they are, and the report builders escape them for their format.
 */
#include "tools/compare/ChangeTable.h"

#include <algorithm>
#include <array>

#include "base/Text.h"

namespace ordalis::compare {

namespace {

// Follows the titles, and ChangeTable reads this many cells from each line, so ChangeCells must
// return as many cells as there are titles.
constexpr std::size_t kColumnCount = std::size(kChangeColumns);
constexpr char kColumnGap[] = "  ";

// Characters, not bytes: UTF-8 continuation bytes take no column of their own.
std::size_t DisplayWidth(const std::string& text) {
    // For "é", the bytes C3 A9: C3 masked with C0 gives C0 and counts, A9 gives 80 and does not,
    // so the width is 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void AppendLine(const std::vector<std::string>& cells,
                const std::array<std::size_t, kColumnCount>& widths, std::string& out) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            line += kColumnGap;
        }
        line += cells[i];
        // The width must be at least that of the cell, since the unsigned subtraction would wrap
        // to a huge count otherwise. ChangeTable keeps this by measuring the very cells it passes.
        line.append(widths[i] - DisplayWidth(cells[i]), ' ');
    }
    // Removes the padding of the last column, and of the columns before it when the last cells are
    // empty.
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    out += line;
    out += '\n';
}

}  // namespace

std::vector<std::string> ChangeCells(const DeviceChange& change) {
    const ScanDevice& device = ShownDevice(change);
    return {ChangeKindName(change.kind), device.address,       device.macAddress, device.hostName,
            device.manufacturer,         ChangeDetails(change)};
}

std::string ChangeTable(const std::vector<DeviceChange>& changes) {
    std::vector<std::vector<std::string>> lines;
    lines.emplace_back(std::begin(kChangeColumns), std::end(kChangeColumns));
    for (const DeviceChange& change : changes) {
        std::vector<std::string> cells = ChangeCells(change);
        // The replacement comes before the measuring, since an escape can be wider than the
        // character it stands for and the columns would shift.
        for (std::string& cell : cells) {
            cell = VisibleControlCharacters(cell);  // texts from the network reach a terminal
        }
        lines.push_back(std::move(cells));
    }
    std::array<std::size_t, kColumnCount> widths{};
    for (const auto& cells : lines) {
        for (std::size_t i = 0; i < kColumnCount; ++i) {
            widths[i] = std::max(widths[i], DisplayWidth(cells[i]));
        }
    }
    std::string out;
    for (const auto& cells : lines) {
        AppendLine(cells, widths, out);
    }
    return out;
}

std::string ChangeSummary(const std::vector<DeviceChange>& changes) {
    // The list sets the order of the summary and also what it counts: a kind that is not in it
    // would be left out silently.
    constexpr ChangeKind kinds[] = {ChangeKind::kNew, ChangeKind::kGone, ChangeKind::kMoved,
                                    ChangeKind::kRenamed, ChangeKind::kMovedRenamed};
    std::string summary;
    for (const ChangeKind kind : kinds) {
        const auto count = std::count_if(changes.begin(), changes.end(),
                                         [kind](const DeviceChange& c) { return c.kind == kind; });
        if (count > 0) {
            summary +=
                (summary.empty() ? "" : ", ") + std::to_string(count) + " " + ChangeKindName(kind);
        }
    }
    return summary.empty() ? "no changes" : summary;
}

}  // namespace ordalis::compare
