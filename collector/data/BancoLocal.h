#pragma once

#include <QSqlDatabase>

namespace tallyra::collector {

// The tables of the handheld's own database, banco.db, made in one place whichever connection
// opens the file first (the data module, or the queue's in a process of its own):
// - TAB_AJUSTES: the app's settings table (CAMERA);
// - TAB_SERVIDOR: how to reach the server, confirmed certificates and consents, one row a key;
// - TAB_CONTAGEM: the count screen's settings (the place counted, "Somar 1");
// - TAB_FILA: the queue of changes not yet accepted by the server;
// - TAB_USUARIOS: the hash of each person's last accepted sign-in.
// Missing tables are made and a queue of an earlier version gets its newer columns; nothing
// that is there is touched. Raises std::runtime_error with the database's text when it cannot.
void criarTabelas(QSqlDatabase& banco);

} // namespace tallyra::collector
