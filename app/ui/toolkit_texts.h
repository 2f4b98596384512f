#pragma once

// The toolkit's own texts in the program's language: the buttons and labels of its dialogs
// (the file chooser's, an alert's OK) and its context menus come from Debian's Japanese
// translations of Qt, whatever the user's locale, since every other text of the program is
// Japanese. Main thread only, once the application object exists.

class QCoreApplication;

namespace nimbra::ToolkitTexts {

// Loads the translations into the application; false when they are not installed, and the
// toolkit's texts then stay English.
bool install(QCoreApplication& application);

}  // namespace nimbra::ToolkitTexts
