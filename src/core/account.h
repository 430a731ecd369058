#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace mirel {
class ConfigStore;
}

namespace mirel::core {

class ServerApi;
struct ApiReply;

// The optional account this client is signed in to, the sign-in ways the
// server offers, and the stored token that outlives a restart.
class Account : public QObject {
    Q_OBJECT
public:
    Account(ConfigStore *config, ServerApi *api, QObject *parent = nullptr);

    // Reads the stored account; an e-mail without a token is not signed in.
    void restore();
    void refreshProviders();
    void signIn(const QString &email, const QString &password);
    void signUp(const QString &email, const QString &password);
    void completeGoogleSignIn(const QString &email, const QString &token, const QString &refreshToken);
    void signOut();

    bool isSignedIn() const;
    QString email() const;
    QString provider() const;
    QString token() const;
    bool googleEnabled() const;
    QString googleClientId() const;
    QStringList googleScopes() const;

Q_SIGNALS:
    void stateChanged(bool signedIn, const QString &email, const QString &provider);
    void providersChanged(bool googleEnabled, const QString &googleClientId, const QStringList &scopes);
    void operationStarted(const QString &mode);
    void operationFinished(bool success, const QString &message);
    // A sign-in succeeded: the server's work is worth doing again with it.
    void signedIn();

private:
    void submitCredentials(const QString &path, const QString &mode, const QString &email,
                           const QString &password, const QString &successMessage);
    void onProvidersAnswer(const ApiReply &reply);
    void take(const QString &token, const QString &email, const QString &provider);
    void persist();

    ConfigStore *config;
    ServerApi *api;
    QString tokenText;
    QString emailText;
    QString providerText;
    bool google = false;
    QString googleClientIdText;
    QStringList googleScopeList;
};

} // namespace mirel::core
