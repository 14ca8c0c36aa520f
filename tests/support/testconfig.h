#pragma once

#include <QString>

// Points every UpdaterService constructed afterwards at another site host ("127.0.0.1:port").
// Provided by the tests' configuration library (zarvenor_testconfig, testbuildconfig.cpp),
// which the unit tests link instead of a generated build configuration.
void setTestSiteHost(const QString &host);
// The download setting (BuildConfig::downloadAhead()) of every check started afterwards; 0
// until a test sets it.
void setTestDownloadAhead(int files);
