#pragma once

// Installs Qt's Brazilian Portuguese translation of its base module on the application, so
// that every text Qt itself makes (a transfer's errorString(), "Conexão recusada") is
// Portuguese like the launcher's own. The translation is compiled in (the same file in every
// build) as ":/translations/qtbase_pt_BR.qm". Call once, after the application object exists;
// the translator lives as long as that object. False when it could not be loaded.
bool installQtTranslation();
