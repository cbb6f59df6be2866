#include "console/script_runner.h"

#include <memory>
#include <string>

#include "console/edit_batch.h"
#include "platform/file_system.h"

namespace draskel {

namespace {

// Drops the carriage return of a CR LF line end, as text-mode reading does.
void dropCarriageReturn(std::string* line) {
  if (line->ends_with("\r\n")) line->erase(line->size() - 2, 1);
}

// What a log shows for `line`: the prompt, then the line as typed.
std::string logText(const std::string& line) {
  std::string text = ">> " + line;
  if (line.empty() || line.back() != '\n') text += '\n';
  return text;
}

class Runner {
 public:
  Runner(Console& console, Output& out, Output* log, bool stopOnError)
      : console_(console),
        out_(out),
        log_(log),
        stopOnError_(stopOnError),
        edits_(console, log),
        exports_(console, log) {}

  // Runs `line` (`ended` by a line feed); false once the script is to stop.
  bool run(const std::string& line, bool ended) {
    const Command* command = console_.commandOf(line);
    const Command::Group group = command ? command->group : Command::Group::kNone;
    auto runLine = [this, line, ended] {
      lastEnded_ = ended;
      console_.executeCommandLine(line);
    };
    const std::string shown = log_ ? logText(line) : std::string();
    if (group == Command::Group::kEdit) {
      if (!endExports()) return false;
      edits_.run(shown, runLine);
      // The lines up to an error are printed before the script stops.
      if ((stopOnError_ && edits_.heldErrors()) || edits_.full()) return endBatch();
      return true;
    }
    if (group == Command::Group::kExport) {
      if (!endEdits()) return false;
      exports_.run(shown, runLine);
      if ((stopOnError_ && exports_.heldErrors()) || exports_.full()) return endBatch();
      return true;
    }
    if (!endBatch()) return false;
    if (log_) log_->write(logText(line));
    lastEnded_ = ended;
    console_.executeCommandLine(line);
    return !stopped();
  }

  // Commits the edits still held and puts the exports in place; false when
  // the script is to stop.
  bool endBatch() { return endEdits() && endExports(); }
  bool endEdits() {
    edits_.commit([this] { return !stopped(); });
    return !stopped();
  }
  bool endExports() {
    exports_.commit([this] { return !stopped(); });
    return !stopped();
  }

  // A stop after a line that a line feed ended says so; the script's last
  // line, when nothing ends it, stops nothing.
  void sayStopped() {
    if (lastEnded_) out_.line(kStoppedText);
  }

 private:
  bool stopped() const { return stopOnError_ && out_.errorCount() != 0; }

  Console& console_;
  Output& out_;
  Output* log_;
  bool stopOnError_;
  bool lastEnded_ = true;
  EditBatch edits_;
  ExportBatch exports_;
};

}  // namespace

void runScript(Console& console, Output& out, Output* log, const char* path, bool stopOnError) {
  std::unique_ptr<File> script;
  if (!console.fileSystem().openFile(path, FileSystem::Mode::kRead, &script).ok()) {
    out.noteError();
    out.write("\n\nError: Unable to open script file ");
    out.write(path);
    out.flush();
    return;
  }
  Runner runner(console, out, log, stopOnError);
  std::string pending;
  char chunk[65536];
  size_t done = 0;
  uint64_t position = 0;
  for (;;) {
    const bool ok = script->read(position, chunk, sizeof chunk, &done).ok();
    position += done;
    // Only the new bytes are searched for a line end: a line of any length
    // costs its length once.
    const size_t searched = pending.size();
    pending.append(chunk, done);
    size_t start = 0;
    for (size_t lf; (lf = pending.find('\n', start == 0 ? searched : start)) != std::string::npos;
         start = lf + 1) {
      std::string line = pending.substr(start, lf + 1 - start);
      dropCarriageReturn(&line);
      if (!runner.run(line, true)) {
        runner.sayStopped();
        return;
      }
    }
    pending.erase(0, start);
    if (!ok || done == 0) break;
  }
  if ((!pending.empty() && !runner.run(pending, false)) || !runner.endBatch()) runner.sayStopped();
}

}  // namespace draskel
