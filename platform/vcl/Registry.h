// TRegistry: the class library's registry object, over the hive store (HiveStore.h).
// - It holds no handle. An open key is a path below the root; every read re-reads the hive, so
//   another process's changes are seen, and every write is one locked read-modify-write of it.
// - A read of a value takes the hive's lock and keeps it until the object's next write
//   (whatever its outcome), until the key is closed or the object goes: no other process's
//   change falls between a count read and its write-back, so launches at the same instant each
//   count. The program writes right after it reads, so no message box is ever open under it.
// - A key is always opened with full access: opening fails unless the hive can be read and
//   parsed and its location can be written, as an open for KEY_ALL_ACCESS fails where the user
//   may not write; so does a hive that another process keeps locked longer than the store waits.
// - A change made while the application creates its main form (the launch count) is in the hive
//   before the window shows; its wait for the disk is handed to the step after the first paint
//   (TApplication::AfterFirstPaint).
// - Failures of OpenKey and ValueExists are answers (false); failures of reads and writes of
//   data raise ERegistryException with the class library's messages. Why the last operation
//   failed is kept as a value that only tests read (RegistryTesting.h).
#pragma once

#include <memory>
#include <string>

#include "Classes.h"
#include "Text.h"
#include "WinReg.h"

namespace reghive {
class HiveLock;
}

class TRegistry : public TObject {
  public:
    // Starts on HKEY_CURRENT_USER with no key open.
    TRegistry();
    ~TRegistry() override;
    TRegistry(TRegistry&&) noexcept;
    TRegistry& operator=(TRegistry&&) noexcept;

    HKEY RootKey() const { return rootKey_; }
    // Closes the open key, if any, and changes the root.
    void SetRootKey(HKEY key);
    // The open key's path below the root; empty when none is open or the root itself is.
    const Text& CurrentPath() const { return currentPath_; }

    // Opens `key`: from the root when it starts with '\', else below the open key if there is
    // one, else below the root; an empty `key` is the open key itself. Creates a missing key
    // when `canCreate`, else fails. An empty part ("A\\B", "A\") is no key. On failure no key
    // is open and nothing is raised.
    bool OpenKey(const Text& key, bool canCreate);
    // Closes the open key and lets go of the hive's lock if a read holds it.
    void CloseKey();

    // Whether a value of that name can be queried under the open key; false when no key is open.
    bool ValueExists(const Text& name);
    // Stores `value` as a 4-byte little-endian REG_DWORD, replacing a value of that name of any
    // type. Raises ERegistryException "Failed to set data for '<name>'" on any failure.
    void WriteInteger(const Text& name, int value);
    // Raises ERegistryException "Failed to get data for '<name>'" when there is no such value or
    // its data is longer than 4 bytes, and "Invalid data type for '<name>'" when the data fits
    // but is not a REG_DWORD. Shorter REG_DWORD data reads as if padded with zero bytes.
    int ReadInteger(const Text& name);

  private:
    friend struct RegistryTesting;

    bool QueryValue(const Text& name, DWORD& type, std::string& data);
    bool PutData(const Text& name, DWORD type, std::string data);
    bool Fail(int error);
    void Succeed();

    HKEY rootKey_ = HKEY_CURRENT_USER;
    bool keyOpen_ = false;
    Text currentPath_;
    int lastError_ = 0;
    // Held from a read of a value until the next write.
    std::unique_ptr<reghive::HiveLock> held_;
};
