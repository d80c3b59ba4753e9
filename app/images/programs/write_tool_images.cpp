// lumetra_write_tool_images: draws the tool panels' pictures into FOLDER as PNG files, with
// the Qt resource list (FOLDER/tool_images.qrc) that compiles them into the program.
#include "app/images/programs/tool_images_drawing.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdio>
#include <cstring>

// Qt converts images on threads of its own, synchronised inside Qt where ThreadSanitizer
// cannot see it; this program has no threads of its own to check.
extern "C" __attribute__((no_sanitize("thread"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Gui.so\ncalled_from_lib:libQt6Core.so\n";
}

int main(int argc, char** argv) {
  const char* usage =
      "Usage: lumetra_write_tool_images FOLDER\n"
      "Writes the tool panels' pictures as FOLDER/resources/<name>.png and their resource\n"
      "list FOLDER/tool_images.qrc (prefix /newPrefix).\n"
      "  --help  this text\n";
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    if (argc >= 2 && argv[1][0] == '-') std::fprintf(stderr, "lumetra_write_tool_images: unknown option %s\n", argv[1]);
    std::fputs(usage, stderr);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder + "/resources")) {
    std::fprintf(stderr, "lumetra_write_tool_images: cannot make %s/resources\n", argv[1]);
    return 1;
  }
  QString list = "<RCC>\n  <qresource prefix=\"/newPrefix\">\n";
  for (const ToolImagesDrawing::Picture& picture : ToolImagesDrawing::DrawAll()) {
    const QString path = folder + "/resources/" + picture.name;
    if (!picture.image.save(path, "PNG")) {
      std::fprintf(stderr, "lumetra_write_tool_images: cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
    list += "    <file>resources/" + picture.name + "</file>\n";
  }
  list += "  </qresource>\n</RCC>\n";
  QFile qrc(folder + "/tool_images.qrc");
  if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate) || qrc.write(list.toUtf8()) < 0) {
    std::fprintf(stderr, "lumetra_write_tool_images: cannot write %s/tool_images.qrc\n", argv[1]);
    return 1;
  }
  return 0;
}
