// Environment variables and locales set for one scope, for tests of what the platform reads
// from them.
#pragma once

#include <locale.h>

#include <cstdlib>
#include <optional>
#include <string>

// Sets an environment variable for one scope, or only keeps it, and puts the old value back.
class EnvOverride {
  public:
    EnvOverride(const char* name, const std::string& value) : EnvOverride(name) {
        setenv(name, value.c_str(), 1);
    }
    explicit EnvOverride(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
    }
    ~EnvOverride() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Runs `body` on this thread under the locale `name`; false when the system lacks it.
template <class Body>
bool UnderLocale(const char* name, Body body) {
    const locale_t wanted = ::newlocale(LC_ALL_MASK, name, nullptr);
    if (wanted == nullptr) {
        return false;
    }
    const locale_t previous = ::uselocale(wanted);
    body();
    ::uselocale(previous);
    ::freelocale(wanted);
    return true;
}
