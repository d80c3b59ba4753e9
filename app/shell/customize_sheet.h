#pragma once

#include <QtWidgets/QDialog>

class QAction;
class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QListWidget;
class QMenuBar;
class QTabWidget;

// The command bars' customisation sheet over the main window's menu bar: a keyboard page
// (categories from the menus; a command's shortcut assigned or removed), an options page
// and a commands page (the menus' categories, "All Commands", "Built-in Menus" and
// "New Menu"). Shortcuts change the menu actions themselves. UI thread only.
class cCustomizeSheet : public QDialog {
  Q_OBJECT

 public:
  cCustomizeSheet(QMenuBar& bar, bool toolTips, QWidget* parent = nullptr);

  // Shown modally unless a scripted answerer answers (kind "Dialog", key "Customize").
  int Run();

  QTabWidget* Pages() const { return mPages; }
  QComboBox* KeyboardCategories() const { return mKeyCategories; }
  QListWidget* KeyboardCommands() const { return mKeyCommands; }
  QKeySequenceEdit* NewKey() const { return mNewKey; }
  QLabel* CurrentKeys() const { return mCurrentKeys; }
  QListWidget* CommandCategories() const { return mCategories; }
  QListWidget* Commands() const { return mCommands; }
  QCheckBox* ToolTipsBox() const { return mToolTipsBox; }

  void AssignKey();
  void RemoveKey();
  // Keys chosen here are kept in the profile ("CommandBarKeys", by command id) and given
  // back to the menu commands at the next start.
  static void RestoreKeys(QMenuBar& bar);

 signals:
  void ToolTipsToggled(bool on);

 private:
  QList<QAction*> CommandsOf(const QString& category) const;
  QAction* SelectedKeyboardCommand() const;
  static void StoreKey(QAction* action);
  void ShowKeyboardCommands();
  void ShowCurrentKeys();
  void ShowCommands();

  QMenuBar& mBar;
  QTabWidget* mPages;
  QComboBox* mKeyCategories;
  QListWidget* mKeyCommands;
  QKeySequenceEdit* mNewKey;
  QLabel* mCurrentKeys;
  QListWidget* mCategories;
  QListWidget* mCommands;
  QCheckBox* mToolTipsBox;
};
