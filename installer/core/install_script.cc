#include "installer/core/install_script.h"

#include <cstdio>

#include "installer/core/archive_names.h"
#include "installer/core/install_error.h"
#include "installer/core/paths.h"

namespace draskel::install {

namespace {

constexpr char kLineEnd[] = "\r\n";

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string quoted(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '"';
  q += text;
  q += '"';
  return q;
}

}  // namespace

std::string openLine(std::string_view gameFolder, const ArchiveGroup& group) {
  return "-open " + quoted(std::string(gameFolder) + "\\\\models\\\\" + group.archiveName) +
         kLineEnd;
}

// A file name holds no "\" on Windows, where escaping it changes nothing;
// elsewhere it keeps a stray "\" from reading as an escape. The entry is
// named as the import names it, a long name cut; the backup keeps the
// file's name.
std::string exportLine(std::string_view installerFolder, const ArchiveGroup& group,
                       std::string_view name) {
  return "-export " + quoted(escapePath(entryNameOf(name))) + " " +
         quoted(std::string(installerFolder) + "\\\\Backups\\\\" + group.archiveName + "\\\\" +
                escapePath(name)) +
         kLineEnd;
}

std::string importLine(std::string_view installerFolder, const ArchiveGroup& group,
                       std::string_view name) {
  return "-import " +
         quoted(std::string(installerFolder) + "\\\\" + group.archiveName + "\\\\" +
                escapePath(name)) +
         kLineEnd;
}

std::string closeLine() { return std::string("-close") + kLineEnd; }

std::string restoreLine(std::string_view installerFolder, const ArchiveGroup& group,
                        std::string_view name) {
  return "-import " +
         quoted(std::string(installerFolder) + "\\\\Backups\\\\" + group.archiveName + "\\\\" +
                escapePath(name)) +
         kLineEnd;
}

std::string deleteLine(std::string_view name) {
  return "-delete " + quoted(escapePath(entryNameOf(name))) + kLineEnd;
}

namespace {

bool holds(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& held : names)
    if (sameEntryName(held, name)) return true;
  return false;
}

bool hasBackupAfterwards(Origin origin) {
  return origin == Origin::kBackedUp || origin == Origin::kOriginal;
}

}  // namespace

GroupPlan planGroup(const ArchiveGroup& group, const std::vector<std::string>& names,
                    const std::function<bool(const std::string& name)>& hasBackup,
                    const std::vector<std::string>& addedBefore,
                    const std::vector<std::string>& archiveNames) {
  GroupPlan plan{group, {}, addedBefore, false};
  for (const std::string& name : names) {
    const std::string entry = entryNameOf(name);
    Origin origin;
    if (hasBackup(name)) {
      origin = Origin::kBackedUp;
    } else if (holds(addedBefore, entry)) {
      origin = Origin::kAddedBefore;
    } else if (holds(archiveNames, entry)) {
      origin = Origin::kOriginal;
    } else {
      origin = Origin::kNew;
      if (!holds(plan.added, entry)) {
        plan.added.push_back(entry);
        plan.grew = true;
      }
    }
    plan.files.push_back({name, origin});
  }
  return plan;
}

std::string installScript(std::string_view gameFolder, std::string_view installerFolder,
                          const std::vector<GroupPlan>& plans) {
  std::string script;
  for (const GroupPlan& plan : plans) {
    script += openLine(gameFolder, plan.group);
    for (const PlannedFile& file : plan.files)
      if (file.origin == Origin::kOriginal)
        script += exportLine(installerFolder, plan.group, file.name);
    for (const PlannedFile& file : plan.files)
      script += importLine(installerFolder, plan.group, file.name);
    if (plan.group.closeAfter) script += closeLine();
  }
  return script;
}

std::string uninstallScript(std::string_view gameFolder, std::string_view installerFolder,
                            const std::vector<GroupPlan>& plans) {
  std::string script;
  for (const GroupPlan& plan : plans) {
    script += openLine(gameFolder, plan.group);
    for (const PlannedFile& file : plan.files)
      if (hasBackupAfterwards(file.origin))
        script += restoreLine(installerFolder, plan.group, file.name);
    for (const PlannedFile& file : plan.files)
      if (!hasBackupAfterwards(file.origin)) script += deleteLine(file.name);
    if (plan.group.closeAfter) script += closeLine();
  }
  return script;
}

std::string uninstallBatch() {
  return std::string("@echo off") + kLineEnd +
         "rem Puts back the game's files that the mod replaced and removes the ones it added." +
         kLineEnd +
         "\"%~dp0Install.plug\" -script \"%~dp0Uninstall.dat\" -log \"%~dp0Uninstall.log\"" +
         kLineEnd +
         "if errorlevel 1 (echo The uninstall did not complete: see Uninstall.log.) else (echo "
         "The game's original files are back.)" +
         kLineEnd + "pause" + kLineEnd;
}

std::string addedListText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + kLineEnd;
  return text;
}

std::vector<std::string> parseAddedList(std::string_view text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) names.emplace_back(line);
    start = end + 1;
  }
  return names;
}

std::string visibleText(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (isControl(static_cast<unsigned char>(c))) {
      char code[8];
      std::snprintf(code, sizeof code, "<0x%02X>", static_cast<unsigned char>(c));
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}

void refuseUnsafeText(std::string_view what, std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    const char* kind = nullptr;
    if (c == '"') {
      kind = "a double quote";
    } else if (c == '\r' || c == '\n') {
      kind = "a line break";
    } else if (isControl(u)) {
      kind = "a control character";
    }
    if (kind) {
      throw InstallError(InstallErrorCode::kUnsafeText,
                         "The " + std::string(what) + " holds " + kind +
                             ", which the install script cannot carry:\n" + visibleText(text));
    }
  }
}

}  // namespace draskel::install
