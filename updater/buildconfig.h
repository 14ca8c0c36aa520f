#pragma once

#include <QString>

// What a build of the launcher was configured with (cmake/ZarvenorConfig.cmake). Every
// executable links exactly one configuration library, which also carries the compiled-in
// resources ":/assets/security/launcher-public.pem" and, optionally,
// ":/assets/security/extra-ca.pem".
namespace BuildConfig {
// Host of the game's web site, "host" or "host:port". It serves the updater API, the
// downloads and the web pages.
QString siteHost();
// How many files after the one being installed may have their download requests in flight
// (ZARVENOR_DOWNLOAD_AHEAD), 0 to 128. 0: one transfer at a time, each file requested after
// the one before it is installed.
int downloadAhead();
// The launcher's version, "<major>.<minor>.<patch>" from project(VERSION) of the root
// CMakeLists.txt: the application version, sent to the updater API and in the User-Agent.
QString applicationVersion();
} // namespace BuildConfig
