// lumetra_write_icon: writes the program's icon as the desktop's icon theme keeps it
// (FOLDER/hicolor/<n>x<n>/apps/lumetra.png at every size), for the build to install.
#include "app/shell/program_icon.h"

#include <QtCore/QDir>
#include <QtGui/QImage>

#include <cstdio>
#include <cstring>
#include <string>

// Qt converts large images on threads of its own, synchronised inside Qt where
// ThreadSanitizer cannot see it; this program has no threads of its own to check.
extern "C" __attribute__((no_sanitize("thread"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Gui.so\ncalled_from_lib:libQt6Core.so\n";
}

int main(int argc, char** argv) {
  const char* usage =
      "Usage: lumetra_write_icon FOLDER\n"
      "Writes FOLDER/hicolor/<n>x<n>/apps/lumetra.png for n = 16, 24, 32, 48, 64, 128, 256.\n"
      "  --help  this text\n";
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    if (argc >= 2 && argv[1][0] == '-') std::fprintf(stderr, "lumetra_write_icon: unknown option %s\n", argv[1]);
    std::fputs(usage, stderr);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int size : ProgramIcon::kSizes) {
    const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
    if (!QDir().mkpath(dir) || !ProgramIcon::Draw(size).save(dir + "/lumetra.png", "PNG")) {
      std::fprintf(stderr, "lumetra_write_icon: cannot write %s/lumetra.png\n", dir.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
