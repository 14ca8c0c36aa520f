#pragma once

#include <QString>

class QNetworkReply;

// Why a finished transfer of the update service failed, as the end of one of its Portuguese
// sentences ("Não foi possível consultar a atualização: %1", "Falha ao baixar %1: %2"):
// - a transfer that was cancelled: "o servidor não respondeu a tempo.". The service cancels
//   no reply whose end it still reports, so a cancelled reply that reaches a handler is Qt's
//   transfer time-out, which Qt reports as a cancellation;
// - an answer with an HTTP status other than 200: "o servidor respondeu com HTTP <status>."
//   (Qt's own text quotes the address and the server's English reason phrase);
// - anything else: the reply's errorString(), which the launcher's translation of Qt's base
//   module gives in Portuguese ("Conexão recusada", "Conexão encerrada", ...).
QString transferFailureText(const QNetworkReply &reply);
