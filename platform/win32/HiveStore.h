// HiveStore: the hives on disk, one file per root key in the registry-export text (HiveText.h).
// - Where: $XDG_CONFIG_HOME/<store folder>/<ROOT>.reg, the store folder being the running
//   program's (ProgramIdentity.h) and XDG_CONFIG_HOME defaulting to $HOME/.config.
// - A reader sees one whole version; a change is one read-modify-write under a lock, waited for
//   only briefly, that replaces the file whole. A caller that reads a value and writes back
//   what it made of it holds the lock across both (HiveLock), so no other process's change
//   falls between.
// - A hive that is refused, or larger than kMaxHiveSize, is never read whole or overwritten: the
//   operation fails, and so does a change that would make it larger.
// - A hive that is a link of the user's own is read and replaced where the link leads, and the
//   link stays. Another user's hive, or a link on its way that another user made, is refused:
//   their values are neither read nor copied into the user's hive.
// - Every failure comes back as a value; nothing is thrown.
// It knows neither what a key or value means nor the text's rules: an edit changes the hive in
// memory, and the text is HiveText's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "HiveText.h"
#include "PosixFile.h"

namespace reghive {

// A hive's file is a few kilobytes; a larger one is refused before it is read, so a stray huge
// file neither holds up the start nor takes the memory it would need.
inline constexpr long long kMaxHiveSize = 16 << 20;

// How long a change waits for another process that holds the hive's lock before it fails.
inline constexpr int kLockWaitMilliseconds = 2000;
// How long a change waits in all while other processes take the lock in turn, as many
// launches at once do.
inline constexpr int kLockQueueMilliseconds = 30000;

// The folder that holds the hive files, from the environment of this moment. A relative
// XDG_CONFIG_HOME is ignored, as the XDG rules say; a program that named no store folder has
// none.
HiveResult<std::string> HiveFolder();

// Changes the hive; returns true when it changed and must be written, false to leave it.
using HiveEdit = std::function<HiveResult<bool>(Hive& hive)>;

// The exclusive lock on <ROOT>.reg.lock, held from Take until the object goes: the hive's reads
// and changes through it follow one another with no other process's change between them.
class HiveLock {
  public:
    // Takes the lock of the hive of `root`, creating the folder (mode 0700) when missing. A
    // lock that one other process holds for longer than kLockWaitMilliseconds fails with
    // kLockedTooLong; others that take it in turn meanwhile are waited out up to
    // kLockQueueMilliseconds.
    static HiveResult<HiveLock> Take(std::string_view root);

    // The hive as it is now; a missing file is an empty hive.
    HiveResult<Hive> Read() const;
    // One read-modify-write of the hive. The edit runs only when the hive could be read and
    // parsed and its location can be written: a hive file without write permission bits counts
    // as read-only, for root too. A changed hive goes to a temporary file, is flushed to disk
    // and renamed over the hive (the folder is not flushed: a crash in the next seconds may
    // bring the old hive back, whole); what killed writers left aside is removed first. While
    // a DeferredFlushes is alive, the flush may wait (see there).
    HiveStatus Update(const HiveEdit& edit) const;
    // Flushes the hive in place to disk and drops its kept copy, if it has one.
    HiveStatus Settle() const;

    // Take for the store folder `dir` already opened.
    static HiveResult<HiveLock> TakeIn(posixfile::FileHandle dir, std::string_view root);

  private:
    HiveLock() = default;

    std::string root_;
    posixfile::FileHandle folder_;
    posixfile::FileHandle lock_;
};

// Start-up's changes need not wait for the disk before the window shows. While one of these
// is alive (with true), a change to a hive that exists keeps the hive it replaces, which is on
// disk, as <hive>.kept (a second name of the same file), puts the new one in place unflushed,
// and is owed a flush that SettleDeferredFlushes makes. A crash before then leaves either the
// new hive or, where the file system had not written it yet, a file that does not parse; the
// kept copy stands in for that one, so the crash costs that one change and no other. A change
// that finds a kept copy (an earlier flush was cut short) is flushed at once and drops it.
class DeferredFlushes {
  public:
    explicit DeferredFlushes(bool deferring);
    ~DeferredFlushes();
    DeferredFlushes(const DeferredFlushes&) = delete;
    DeferredFlushes& operator=(const DeferredFlushes&) = delete;

  private:
    bool deferring_;
};

// Whether changes wait for SettleDeferredFlushes.
bool FlushesOwed();
// Makes the flushes owed so far, each under its hive's lock; from any thread. Returns once
// every flush owed when it was called is done, including one another thread had begun.
void SettleDeferredFlushes();

// One HiveLock::Update under a lock of its own, released before returning, whatever the
// outcome.
HiveStatus UpdateHive(std::string_view root, const HiveEdit& edit);

}  // namespace reghive
