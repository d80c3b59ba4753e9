#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <string>
#include <vector>

class CMarkupStatic;

// The About box: version and build lines, and the information text in the UI kit's
// markup (connected devices, installed components, the engine's modules).
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kCaption = "About Helivex Lumetra";
  explicit CAboutDlg(QWidget* parent = nullptr);

  // The information text as markup, from the camera names and module names given (the
  // versions are the libraries' own). Cut off whole pieces at 8192 characters.
  static std::string InformationMarkup(const std::vector<std::string>& cameras,
                                       const std::vector<std::string>& modules);
  const std::string& Markup() const { return mMarkup; }
  CMarkupStatic* Information() const { return mInformation; }

 private:
  std::string mMarkup;
  CMarkupStatic* mInformation = nullptr;
};
