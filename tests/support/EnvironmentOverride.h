/*
 * Remembers a variable's value on construction, lets a test change it freely, and restores the
 * value or its absence on destruction.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace ordalis::test {

// Sets an environment variable for one test and puts the old state back.
class EnvironmentOverride {
  public:
    explicit EnvironmentOverride(const char* name) : name_(name) {
        if (const char* value = std::getenv(name); value != nullptr) {
            // Copied at once, since a later setenv may invalidate the pointer from getenv.
            old_ = value;
        }
    }
    ~EnvironmentOverride() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

    void Set(const std::string& value) const { setenv(name_, value.c_str(), 1); }
    void Unset() const { unsetenv(name_); }

  private:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does.
    const char* name_;
    // Empty means the variable was not set, which differs from set to an empty text.
    std::optional<std::string> old_;
};

}  // namespace ordalis::test
