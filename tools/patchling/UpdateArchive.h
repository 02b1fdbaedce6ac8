// Extracting a zip package into the installation folder.
//
// Items are taken in archive order until the reader reports no more. Names may use "/" or "\"
// as separators (packages made on either kind of system); empty and "." parts are dropped.
// Skipped, with the reason reported, and nothing written for them:
//   - absolute names ("/x", "\x", "C:x"),
//   - names with a ".." part in either separator,
//   - symbolic links (a link could later lead a write out of the folder),
// so nothing is ever written outside the installation folder (folders on the way are entered
// without following links, see platform/base/contained_folder.h). Directory items only create
// their folder. Files replace existing ones through a new file and a rename; an item is in place
// whole or not at all. In an archive that keeps Unix modes (made on a Unix system), items with
// an owner execute bit become executable (0755) and the others 0644; an item of an archive
// without modes keeps the mode of the file it replaces, and a new one is 0644.
//
// A damaged item (bad data, wrong checksum) or one that cannot be written stops the extraction
// as failed; items put in place before it stay.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/contained_folder.h"

struct ArchiveResult {
  bool ok = false;
  int written = 0;                   // files put in place and folders made
  std::vector<std::string> skipped;  // "<name>: <reason>", in archive order
  std::string error;                 // why it failed; empty when ok
};

// Called before each item with its number (from 1) and the archive's item count.
using ArchiveProgress = std::function<void(int item, int count)>;

// The name of an archive item as a path beneath the installation folder, "/"-separated; empty
// with the reason in *reason when the item must be skipped. A name ending in a separator is a
// folder (*is_folder).
std::string ContainedItemPath(std::string_view name, bool* is_folder, std::string* reason);

ArchiveResult ExtractArchive(const std::string& zip_path, platform::ContainedFolder& destination,
                             const ArchiveProgress& progress);
