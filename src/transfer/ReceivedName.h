#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "transfer/TransferFiles.h"

// The name a received file is stored under, from the name the sender
// announced: never a path (folders and ".." go), never an existing file.

// The last part of announced after any '/' or '\', without control
// characters; "received" if nothing usable is left (empty, "." or "..").
// At most 255 bytes, as a Linux file name allows.
std::string SafeName(std::string_view announced);

// name itself if the sink has no such file, else the first free of
// "stem (1).ext", "stem (2).ext", ...; nullopt if the first thousand are all
// taken.
std::optional<std::string> FreeName(const std::string& name, TransferSink& sink);
