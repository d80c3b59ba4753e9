// The tool panels' pictures in their resource bundle: there from the program's start, each a
// picture of its own at the size its user expects.
#include "app/images/tool_images.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <set>

namespace {

QString PathOf(const char* name) { return QString(ToolImages::kFolder) + name; }

int OpaquePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
  return count;
}

// Nothing in this program registers the bundle before this test: it did so itself while
// the program started. Every picture is drawn (not empty) and none is another's copy.
TEST(ToolImages, EveryPictureIsThereFromTheStartAndDrawn) {
  std::set<QByteArray> seen;
  for (const char* name : ToolImages::Names()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(QFile::exists(PathOf(name)));
    const QImage image(PathOf(name));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(OpaquePixels(image), image.width() * image.height() / 8);
    QFile file(PathOf(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(seen.insert(file.readAll()).second) << "same bytes as another picture";
  }
  EXPECT_EQ(QDir(QString(ToolImages::kFolder)).entryList(QDir::Files).size(), ToolImages::kCount);
}

// The sizes the pictures' users rely on: the range handles are stretched from 8 x 16, the
// panel's frame is sliced 29 6 5 6, the icons are square.
TEST(ToolImages, PicturesHaveTheSizesTheirUsersSliceAndStretch) {
  struct Case {
    const char* name;
    int width, height;
  };
  const Case cases[] = {{"RangeHandleLeft.png", 8, 16}, {"RangeHandleRight.png", 8, 16}, {"line_chart_16.png", 16, 16},
                        {"line_chart_24.png", 24, 24},  {"bar_chart_24.png", 24, 24},    {"pie_chart_24.png", 24, 24},
                        {"Open24x24.png", 24, 24},      {"print24x24.png", 24, 24},      {"Draw24x24.png", 24, 24},
                        {"color24x24.png", 24, 24},     {"smooth.png", 24, 24},          {"curve1.png", 24, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QImage(PathOf(c.name)).size(), QSize(c.width, c.height));
  }
  const QImage frame(PathOf("CaptionBorder.png"));
  EXPECT_GT(frame.height(), 29 + 5);
  EXPECT_GT(frame.width(), 6 + 6);
  // The middle the slices leave is the panel's background, RGB(60, 60, 60).
  EXPECT_EQ(frame.pixel(frame.width() / 2, (29 + frame.height() - 5) / 2), qRgb(60, 60, 60));
  // Each handle has its dark outer edge on its own side.
  const QImage left(PathOf("RangeHandleLeft.png")), right(PathOf("RangeHandleRight.png"));
  EXPECT_EQ(left.pixel(0, 8), qRgb(60, 60, 60));
  EXPECT_NE(left.pixel(7, 8), qRgb(60, 60, 60));
  EXPECT_EQ(right.pixel(7, 8), qRgb(60, 60, 60));
  EXPECT_NE(right.pixel(0, 8), qRgb(60, 60, 60));
}

// A panel registers the bundle again when it opens: nothing changes.
TEST(ToolImages, RegisteringAgainChangesNothing) {
  ToolImages::Register();
  ToolImages::Register();
  EXPECT_EQ(QDir(QString(ToolImages::kFolder)).entryList(QDir::Files).size(), ToolImages::kCount);
  EXPECT_FALSE(QImage(PathOf("CaptionBorder.png")).isNull());
}

}  // namespace
