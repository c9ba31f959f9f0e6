#pragma once

namespace ordalis::ui {

// The result list's columns.
enum ResultColumn : int {
    kColumnAddress = 0,
    kColumnHostName = 1,
    kColumnMacAddress = 2,
    kColumnManufacturer = 3,
    kColumnStatus = 4,
};

}  // namespace ordalis::ui
