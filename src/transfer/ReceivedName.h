#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "transfer/TransferFiles.h"

// The name a received file is stored under, from the name the sender
// announced: never a path (folders and ".." go), never hidden, never an
// existing file.

// The last part of announced after any '/' or '\', without control
// characters; "received" if nothing usable is left (empty, "." or ".."). A
// leading '.' becomes '_' (".bash_profile" is stored as "_bash_profile"), so
// a sender cannot plant a file that a shell or a program reads by itself
// and that a folder listing hides. At most 255 bytes, as a Linux file name
// allows, cut where a UTF-8 character starts.
std::string SafeName(std::string_view announced);

// name itself if the sink has no such file, else the first free of
// "stem (1).ext", "stem (2).ext", ...; nullopt if the first thousand are all
// taken.
std::optional<std::string> FreeName(const std::string& name, TransferSink& sink);

// The name a file is written under until it is complete: name with ".part"
// added, name cut (on a character's start) so that the whole fits in 255
// bytes.
std::string PartName(const std::string& name);
