#pragma once

#include <QString>

// Points every UpdaterService constructed afterwards at another site host ("127.0.0.1:port").
// Provided only by the test configuration library (zarvenor_testconfig).
void setTestSiteHost(const QString &host);
