#include "installer/core/install_steps.h"

#include "installer/core/install_script.h"
#include "installer/core/paths.h"

namespace draskel::install {

namespace {

// Points the file list at a payload folder and checks what it lists before
// any of it reaches the script.
void pointAtPayload(InstallPlatform& platform, const std::string& installerFolder,
                    const ArchiveGroup& group) {
  std::string folder = payloadFolderPath(installerFolder, group.archiveName);
  platform.pointFileList(folder);
  int count = platform.fileCount();
  if (count > kMaxFileListCount) {
    throw InstallError(InstallErrorCode::kTooManyPayloadFiles,
                       "The payload folder holds more than " + std::to_string(kMaxFileListCount) +
                           " files:\n" + folder);
  }
  for (int i = 0; i < count; ++i) refuseUnsafeText("file name", platform.fileName(i));
}

void writeGroup(InstallPlatform& platform, const std::string& game, const std::string& installer,
                const ArchiveGroup& group) {
  platform.writeScript(openLine(game, group));
  int count = platform.fileCount();
  for (int i = 0; i < count; ++i)
    platform.writeScript(exportLine(installer, group, platform.fileName(i)));
  count = platform.fileCount();
  for (int i = 0; i < count; ++i)
    platform.writeScript(importLine(installer, group, platform.fileName(i)));
  if (group.closeAfter) platform.writeScript(closeLine());
}

}  // namespace

void runInstall(const InstallContext& context, InstallPlatform& platform) {
  refuseUnsafeText("installer folder", context.installerFolder);
  refuseUnsafeText("game folder", context.gameFolder);
  const std::string game = escapePath(context.gameFolder);
  const std::string installer = escapePath(context.installerFolder);

  pointAtPayload(platform, context.installerFolder, kGta3Group);
  platform.createScript(scriptFilePath(context.installerFolder));
  writeGroup(platform, game, installer, kGta3Group);
  pointAtPayload(platform, context.installerFolder, kPlayerGroup);
  writeGroup(platform, game, installer, kPlayerGroup);
  platform.closeScript();

  // The script is closed before the console starts, so it reads all of it.
  platform.startProgram(consoleProgramPath(context.installerFolder),
                        consoleCommandLine(context.installerFolder));
  platform.showMessage(kSuccessText, kApplicationTitle);
}

void clickInstall(const InstallContext& context, InstallPlatform& platform) {
  try {
    runInstall(context, platform);
  } catch (const InstallError& error) {
    platform.reportError(error);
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
