// Qt's own texts in the window's language: the file and folder dialogs and
// the standard buttons ("OK", "Cancel", ...) in Chinese, like the rest of
// the window. The translation is Qt's (qtbase_zh_CN, from Debian's package
// qttranslations5-l10n).
#pragma once

class QCoreApplication;

// Installs Qt's Chinese translation on `app` for the rest of the run; false
// when it is not installed on the machine (Qt's texts stay in English).
bool installQtChineseTranslation(QCoreApplication &app);
