#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// The settings file of a window started from the desktop's menu, which keeps
// its settings there at every close: the first of tarnvale.ini,
// tarnvale-2.ini, tarnvale-3.ini ... in the folder that no running window
// holds, so two windows never write over each other's settings.
//
// A window holds its file through a lock file beside it, "<file>.lock"
// (QLockFile), for as long as the claim lives. The lock file names the
// holder's process, so the lock of a window that crashed is found stale and
// taken over. When every one of MaxFiles files is held, the last is shared;
// when no lock file can be made there (a read-only folder), the first file is
// used without one.
class SettingsClaim {
  public:
    static constexpr int MaxFiles = 99;

    // first: the path of the first file. Makes its folder.
    explicit SettingsClaim(const QString& first);

    const QString& FileName() const { return fileName_; }

    // The n-th file of the series that starts with first (n from 1).
    static QString Numbered(const QString& first, int n);

  private:
    QString fileName_;
    std::unique_ptr<QLockFile> lock_;
};
