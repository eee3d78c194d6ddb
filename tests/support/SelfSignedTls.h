#pragma once

#include <QSslConfiguration>

// A server configuration with a self-signed certificate for 127.0.0.1 that no system trusts,
// for tests that a download refuses it.
QSslConfiguration SelfSignedServerConfiguration();
