#pragma once

#include <QString>

// Where received files go when the user has not chosen a folder: a folder of
// their own in the downloads folder, "tarnvale" in $XDG_DOWNLOAD_DIR (when it
// is an absolute path), else in the desktop's downloads folder
// (~/.config/user-dirs.dirs), else in ~/Downloads. Never the working folder,
// which is the home folder when the program starts from the desktop's menu,
// where a sender's file could be a login script. The folder may not exist
// yet: MakeReceiveFolder makes it when a transfer needs it.
QString DefaultReceiveFolder();

// Makes folder (and its parents) when it is the default folder and missing;
// true when the folder exists afterwards.
bool MakeReceiveFolder(const QString& folder);
