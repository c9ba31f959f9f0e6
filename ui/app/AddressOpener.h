#pragma once

#include <QString>
#include <chrono>
#include <string>
#include <vector>

class QWidget;

namespace ordalis::ui {

// How long a started opener is watched: one that ends with a failure within this time did not
// open the address; one still running then (a browser the opener became) is doing its work.
inline constexpr std::chrono::milliseconds kOpenerFailureTime{10000};

// Opens the address with the desktop's handler, else with a browser (OpenUrlCommands), without
// waiting on the GUI thread.
void OpenAddress(QWidget* owner, const QString& address);

// Tries the commands that open the address in order, without waiting on the GUI thread: a
// command whose program is missing or cannot start, or that ends with a failure within
// kOpenerFailureTime, hands the address to the next. When none opened it, a warning box owned
// by the owner (or by the active window, once the owner is gone or when none is given) names
// the address and each program tried with what became of it: its exit status, "not found", or
// why it could not start.
void OpenAddressWith(QWidget* owner, const QString& address,
                     const std::vector<std::vector<std::string>>& commands);

// How many addresses are still on their way: opening, or having their failure told.
int OpenersInFlight();

// The warning for an address that none of the programs opened; `outcomes` holds one line per
// program tried, "program: what became of it".
QString OpenerFailureMessage(const QString& address, const std::vector<QString>& outcomes);

}  // namespace ordalis::ui
