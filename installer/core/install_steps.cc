#include "installer/core/install_steps.h"

#include <optional>
#include <vector>

#include "installer/core/archive_names.h"
#include "installer/core/install_script.h"
#include "installer/core/paths.h"

namespace draskel::install {

namespace {

const ArchiveGroup kGroups[] = {kGta3Group, kPlayerGroup};

// Advice for a game whose files the installer may not change.
constexpr char kProtectedGameAdvice[] =
    "\n\nIf the game lies in a protected folder such as Program Files, run Install.exe as "
    "administrator; if the file is marked read-only, clear that mark.";

// Advice for files that the installer writes beside itself.
constexpr char kWritableFolderAdvice[] =
    "Unpack the mod package into a folder that you can write to, for example one in your "
    "Documents, and run Install.exe from there.";

// Points the file list at a payload folder and checks what it lists before
// any of it reaches a script.
std::vector<std::string> listPayload(InstallPlatform& platform, const std::string& installerFolder,
                                     const ArchiveGroup& group) {
  std::string folder = payloadFolderPath(installerFolder, group.archiveName);
  platform.pointFileList(folder);
  int count = platform.fileCount();
  if (count > kMaxFileListCount) {
    throw InstallError(InstallErrorCode::kTooManyPayloadFiles,
                       "The payload folder holds more than " + std::to_string(kMaxFileListCount) +
                           " files:\n" + folder);
  }
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(platform.fileName(i));
    refuseUnsafeText("file name", names.back());
  }
  return names;
}

void checkPayloadFiles(InstallPlatform& platform, const std::string& installerFolder,
                       const ArchiveGroup& group, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string path = subfolderPath(payloadFolderPath(installerFolder, group.archiveName), name);
    std::string reason;
    if (!platform.canRead(path, &reason)) {
      throw InstallError(InstallErrorCode::kPayloadFileUnreadable,
                         "A file of the mod cannot be read:\n" + path + "\n" + reason +
                             "\n\nUnpack the mod package again into a folder of its own.");
    }
  }
}

// The archive's first `length` bytes, read the way the console will open
// it.
std::string readArchiveStart(InstallPlatform& platform, const std::string& path, uint64_t length) {
  std::string start, reason;
  switch (platform.readArchiveStart(path, length, &start, &reason)) {
    case ArchiveAccess::kOpened: return start;
    case ArchiveAccess::kMissing:
      throw InstallError(InstallErrorCode::kArchiveMissing,
                         "The game archive is missing:\n" + path +
                             "\n\nChoose the GTA San Andreas folder that holds gta_sa.exe and the "
                             "models folder with gta3.img and player.img.");
    case ArchiveAccess::kInUse:
      throw InstallError(InstallErrorCode::kArchiveInUse,
                         "The game archive is in use by another program:\n" + path + "\n" + reason +
                             "\n\nClose GTA San Andreas and every program that edits its archives, "
                             "then click Install again.");
    case ArchiveAccess::kDenied: break;
  }
  throw InstallError(
      InstallErrorCode::kArchiveNotWritable,
      "The game archive cannot be changed:\n" + path + "\n" + reason + kProtectedGameAdvice);
}

std::vector<std::string> archiveNames(InstallPlatform& platform, const std::string& path) {
  const std::string restore =
      "\n\nPut the game's own file back, from its setup or a copy, then install again.";
  std::optional<uint64_t> length =
      directoryLength(readArchiveStart(platform, path, kArchiveHeaderSize));
  if (!length) {
    throw InstallError(InstallErrorCode::kArchiveUnreadable,
                       "The game archive is not an archive of GTA San Andreas (it does not begin "
                       "with \"VER2\"):\n" +
                           path + restore);
  }
  std::optional<std::vector<std::string>> names =
      directoryNames(readArchiveStart(platform, path, *length));
  if (!names) {
    throw InstallError(
        InstallErrorCode::kArchiveUnreadable,
        "The game archive is damaged: its list of entries is cut short.\n" + path + restore);
  }
  return *names;
}

// The console keeps a journal beside each archive while it changes it, so
// the folder must take new files too.
void checkModelsFolder(InstallPlatform& platform, const std::string& gameFolder) {
  const std::string folder = subfolderPath(gameFolder, "models");
  std::string reason;
  if (platform.canCreateIn(folder, &reason)) return;
  throw InstallError(InstallErrorCode::kArchiveNotWritable,
                     "The game's models folder takes no new files:\n" + folder + "\n" + reason +
                         kProtectedGameAdvice);
}

void ensureFolder(InstallPlatform& platform, const std::string& path) {
  std::string reason;
  if (platform.folderExists(path) || platform.createFolder(path, &reason)) return;
  throw InstallError(InstallErrorCode::kBackupFolderNotCreated,
                     "The backup folder cannot be created:\n" + path + "\n" + reason + "\n\n" +
                         kWritableFolderAdvice);
}

std::vector<std::string> readAddedList(InstallPlatform& platform, const std::string& path) {
  if (!platform.fileExists(path)) return {};
  std::string bytes, reason;
  if (!platform.readFile(path, &bytes, &reason)) {
    throw InstallError(
        InstallErrorCode::kAddedListFailed,
        "The list of the entries that the mod added cannot be read:\n" + path + "\n" + reason);
  }
  return parseAddedList(bytes);
}

void writeFile(InstallPlatform& platform, const std::string& path, const std::string& bytes,
               InstallErrorCode code, const std::string& what) {
  std::string reason;
  switch (platform.writeFile(path, bytes, &reason)) {
    case WriteResult::kWritten: return;
    case WriteResult::kNotCreated:
      throw InstallError(code, "The " + what + " cannot be created:\n" + path + "\n" + reason);
    case WriteResult::kNotWritten:
      throw InstallError(code, "The " + what + " cannot be written:\n" + path + "\n" + reason);
  }
}

// Checks everything that the console will need before anything is
// written, and decides what becomes of each payload file.
std::vector<GroupPlan> prepare(const InstallContext& context, InstallPlatform& platform) {
  const std::string& installer = context.installerFolder;
  std::vector<std::vector<std::string>> payload, inArchive;
  for (const ArchiveGroup& group : kGroups)
    payload.push_back(listPayload(platform, installer, group));
  for (size_t g = 0; g < payload.size(); ++g)
    checkPayloadFiles(platform, installer, kGroups[g], payload[g]);
  for (const ArchiveGroup& group : kGroups)
    inArchive.push_back(archiveNames(platform, archivePath(context.gameFolder, group.archiveName)));
  checkModelsFolder(platform, context.gameFolder);
  // Zip tools drop empty folders, so a package may come without these.
  ensureFolder(platform, backupsPath(installer));
  for (const ArchiveGroup& group : kGroups)
    ensureFolder(platform, backupFolderPath(installer, group.archiveName));

  std::vector<GroupPlan> plans;
  for (size_t g = 0; g < payload.size(); ++g) {
    const ArchiveGroup& group = kGroups[g];
    auto hasBackup = [&](const std::string& name) {
      return platform.fileExists(backupFilePath(installer, group.archiveName, name));
    };
    plans.push_back(planGroup(group, payload[g], hasBackup,
                              readAddedList(platform, addedListPath(installer, group.archiveName)),
                              inArchive[g]));
  }
  return plans;
}

std::string incompleteText(const InstallContext& context, int status) {
  const std::string& installer = context.installerFolder;
  std::string cause = status == 1
                          ? "the archive console reported an error"
                          : "the archive console ended with status " + std::to_string(status);
  return "The installation did not complete: " + cause + ".\n\nWhat it did is written in:\n" +
         logFilePath(installer) + "\n\nThe game's original files are kept in:\n" +
         backupFolderPath(installer, kGta3Group.archiveName) + "\n" +
         backupFolderPath(installer, kPlayerGroup.archiveName) +
         "\n\nUninstall.bat in the mod's folder puts back what was changed.";
}

}  // namespace

void runInstall(const InstallContext& context, InstallPlatform& platform) {
  refuseUnsafeText("installer folder", context.installerFolder);
  refuseUnsafeText("game folder", context.gameFolder);
  const std::string& installer = context.installerFolder;
  const std::string escapedGame = escapePath(context.gameFolder);
  const std::string escapedInstaller = escapePath(installer);

  std::vector<GroupPlan> plans = prepare(context, platform);

  // The added lists and the uninstall script are written before the
  // console runs: should it fail midway, they still tell what to undo.
  for (const GroupPlan& plan : plans) {
    if (plan.grew) {
      writeFile(platform, addedListPath(installer, plan.group.archiveName),
                addedListText(plan.added), InstallErrorCode::kAddedListFailed,
                "list of the entries that the mod adds");
    }
  }
  std::string reason;
  switch (platform.writeFile(scriptFilePath(installer),
                             installScript(escapedGame, escapedInstaller, plans), &reason)) {
    case WriteResult::kWritten: break;
    case WriteResult::kNotCreated:
      throw InstallError(
          InstallErrorCode::kScriptNotCreated,
          "The install script cannot be created:\n" + scriptFilePath(installer) + "\n" + reason);
    case WriteResult::kNotWritten:
      throw InstallError(
          InstallErrorCode::kScriptNotWritten,
          "The install script cannot be written:\n" + scriptFilePath(installer) + "\n" + reason);
  }
  writeFile(platform, uninstallScriptPath(installer),
            uninstallScript(escapedGame, escapedInstaller, plans),
            InstallErrorCode::kUninstallNotWritten, "uninstall script");
  writeFile(platform, uninstallBatchPath(installer), uninstallBatch(),
            InstallErrorCode::kUninstallNotWritten, "uninstall script");

  int status = 0;
  const std::string program = consoleProgramPath(installer);
  if (!platform.runConsole(program, consoleCommandLine(installer), &status, &reason)) {
    throw InstallError(InstallErrorCode::kConsoleNotStarted,
                       "The archive console cannot be started:\n" + program + "\n" + reason);
  }
  if (status != 0)
    throw InstallError(InstallErrorCode::kInstallIncomplete, incompleteText(context, status));
  platform.showMessage(kSuccessText, context.messageCaption, false);
}

void clickInstall(const InstallContext& context, InstallPlatform& platform) {
  try {
    runInstall(context, platform);
  } catch (const InstallError& error) {
    platform.showMessage(errorReportText(error), context.messageCaption, true);
    platform.endProgram(error.number());
    return;
  }
  platform.endProgram(0);
}

std::string errorReportText(const InstallError& error) {
  return "Error " + std::to_string(error.number()) + "\n\n" + error.what() +
         "\n\nThe installation was stopped.";
}

}  // namespace draskel::install
