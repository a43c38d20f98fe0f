/*
 * Reads and writes named values under a key path in a stored hive. OpenKey checks or creates the
 * path and remembers it; QueryValue and PutData look it up again on each call, so both need an
 * open key. QueryValue leaves a lock in held_, which PutData takes over or CloseKey drops, so a
 * read and the write after it form one unbroken step. Both record their outcome in lastError_, and
 * the integer and binary methods turn a false answer into an exception.
 */
#include "Registry.h"

#include <cerrno>
#include <string_view>

#include "Application.h"
#include "HiveStore.h"
#include "RegistryTesting.h"

namespace {

Text NamedMessage(const char* lead, const Text& name) {
    return Text(lead) + name + "'";
}

// A change made while the main form is created (the launch count) is in the hive before the
// window shows; its wait for the disk comes after the window's first paint.
template <class Change>
reghive::HiveStatus AtStartUpFlushLater(const Change& change) {
    const bool startingUp = Application && Application->CreatingMainForm();
    // Noted before the change, so that only the change that first leaves a flush owed registers
    // the settling step; a second change during start-up finds one owed already and adds no other.
    const bool owedBefore = reghive::FlushesOwed();
    reghive::HiveStatus status = [&] {
        const reghive::DeferredFlushes deferred(startingUp);
        return change();
    }();
    if (startingUp && !owedBefore && reghive::FlushesOwed()) {
        Application->AfterFirstPaint(reghive::SettleDeferredFlushes);
    }
    return status;
}

}  // namespace

// Defined here because held_ points at a type that the header only declares, and destroying it
// needs the full definition.
TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;
TRegistry::TRegistry(TRegistry&&) noexcept = default;
TRegistry& TRegistry::operator=(TRegistry&&) noexcept = default;

void TRegistry::SetRootKey(HKEY key) {
    CloseKey();
    rootKey_ = key;
}

void TRegistry::CloseKey() {
    held_.reset();
    keyOpen_ = false;
    currentPath_ = Text();
}

bool TRegistry::OpenKey(const Text& key, bool canCreate) {
    std::string_view relative = key.View();
    std::string path;
    if (relative.starts_with('\\')) {
        relative.remove_prefix(1);
    } else if (keyOpen_) {
        // The path is built before CloseKey clears currentPath_. With "Software" open, "App" gives
        // "Software\App", while "\App" gives "App".
        path = currentPath_.Bytes();
    }
    if (!relative.empty()) {
        if (!path.empty()) {
            path += '\\';
        }
        path += relative;
    }
    CloseKey();
    const std::string_view root = RootKeyName(rootKey_);
    if (root.empty()) {
        return Fail(EINVAL);
    }
    // The hive holds names in UTF-8.
    const std::string stored = cp1251::ToUtf8(path);
    const auto opened = AtStartUpFlushLater([&] {
        return reghive::UpdateHive(root, [&](reghive::Hive& hive) {
            if (hive.KeyExists(stored)) {
                return reghive::HiveResult<bool>(false);
            }
            if (!canCreate) {
                return reghive::HiveResult<bool>(
                    reghive::HiveFailure{reghive::HiveFault::kNoKey, ENOENT});
            }
            hive.AddKey(stored);
            return reghive::HiveResult<bool>(true);
        });
    });
    if (!opened) {
        return Fail(opened.Failure().error);
    }
    keyOpen_ = true;
    currentPath_ = Text(std::move(path));
    Succeed();
    return true;
}

// The lookup goes through QueryValue, so it too takes the hive's lock and keeps it, even when the
// name is not found.
bool TRegistry::ValueExists(const Text& name) {
    DWORD type;
    std::string data;
    return QueryValue(name, type, data);
}

void TRegistry::WriteInteger(const Text& name, int value) {
    // The cast keeps the bit pattern: -1 is stored as 0xFFFFFFFF, and ReadInteger casts it back to
    // -1.
    if (!PutData(name, REG_DWORD, reghive::DwordData(static_cast<std::uint32_t>(value)))) {
        throw ERegistryException(NamedMessage("Failed to set data for '", name));
    }
}

int TRegistry::ReadInteger(const Text& name) {
    DWORD type;
    std::string data;
    if (!QueryValue(name, type, data)) {
        throw ERegistryException(NamedMessage("Failed to get data for '", name));
    }
    // The query goes into a 4-byte buffer, so longer data fails before its type is looked at.
    if (data.size() > 4) {
        // QueryValue has just cleared lastError_, so the failure is recorded here. Eight bytes of
        // REG_BINARY end here, four bytes of it at the type check below.
        Fail(EOVERFLOW);
        throw ERegistryException(NamedMessage("Failed to get data for '", name));
    }
    if (type != REG_DWORD) {
        Fail(EINVAL);
        throw ERegistryException(NamedMessage("Invalid data type for '", name));
    }
    return static_cast<int>(reghive::DwordOf(data));
}

void RegistryTesting::WriteBinaryData(TRegistry& registry, const Text& name, const void* buffer,
                                      int size) {
    // The size is tested first, since a negative one cast to size_t would ask for a huge string.
    const bool stored = size >= 0 && registry.PutData(name, REG_BINARY,
                                                      std::string(static_cast<const char*>(buffer),
                                                                  std::size_t(size)));
    if (!stored) {
        throw ERegistryException(NamedMessage("Failed to set data for '", name));
    }
}

bool TRegistry::QueryValue(const Text& name, DWORD& type, std::string& data) {
    if (!keyOpen_) {
        return Fail(EBADF);
    }
    if (!held_) {
        auto lock = reghive::HiveLock::Take(RootKeyName(rootKey_));
        if (!lock) {
            return Fail(lock.Failure().error);
        }
        held_ = std::make_unique<reghive::HiveLock>(std::move(*lock));
    }
    // Each query reads the hive anew under the lock. A failed read gives the lock up, while a
    // missing value keeps it, so a first write after the miss is still covered.
    const auto hive = held_->Read();
    if (!hive) {
        held_.reset();
        return Fail(hive.Failure().error);
    }
    const reghive::Key* key = hive->FindKey(cp1251::ToUtf8(currentPath_.View()));
    const reghive::Value* value = key ? key->FindValue(cp1251::ToUtf8(name.View())) : nullptr;
    if (!value) {
        return Fail(ENOENT);
    }
    type = value->type;
    data = value->data;
    Succeed();
    return true;
}

bool TRegistry::PutData(const Text& name, DWORD type, std::string data) {
    if (!keyOpen_) {
        return Fail(EBADF);
    }
    const std::string path = cp1251::ToUtf8(currentPath_.View());
    const auto edit = [&](reghive::Hive& hive) {
        // A key that another process removed stays gone, as with a deleted key's handle.
        if (!hive.KeyExists(path)) {
            return reghive::HiveResult<bool>(
                reghive::HiveFailure{reghive::HiveFault::kNoKey, ENOENT});
        }
        hive.AddKey(path).SetValue(
            reghive::Value{cp1251::ToUtf8(name.View()), type, std::move(data)});
        return reghive::HiveResult<bool>(true);
    };
    // The write ends the hold that a read began, whatever its outcome.
    const std::unique_ptr<reghive::HiveLock> held = std::move(held_);
    const auto stored = AtStartUpFlushLater([&] {
        // With a hold, the edit runs under the lock already owned, which is freed when held goes
        // out of scope; without one, UpdateHive does the whole pass.
        return held ? held->Update(edit) : reghive::UpdateHive(RootKeyName(rootKey_), edit);
    });
    if (!stored) {
        return Fail(stored.Failure().error);
    }
    Succeed();
    return true;
}

// Returns false in every case, so a caller can record the error and answer in one statement.
bool TRegistry::Fail(int error) {
    lastError_ = error;
    return false;
}

void TRegistry::Succeed() {
    lastError_ = 0;
}
