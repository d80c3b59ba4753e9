/*
 * Opens a new QSettings on the per-user INI file; the caller owns it.
 */
#include "app/kit/app_profile.h"

#include <QtCore/QSettings>

std::unique_ptr<QSettings> OpenApplicationProfile() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                                     QStringLiteral("Lumetra"));
}
