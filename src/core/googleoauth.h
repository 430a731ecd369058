#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace mirel::core {

// Google's sign-in endpoints. Each base URL is Google's published one unless
// the environment names another absolute http(s) base (for operators who
// proxy them, and for tests):
//   CORVANE_GOOGLE_AUTH_URL      default https://accounts.google.com
//   CORVANE_GOOGLE_TOKEN_URL     default https://oauth2.googleapis.com
//   CORVANE_GOOGLE_USERINFO_URL  default https://openidconnect.googleapis.com
// The endpoint's fixed path is appended to the base's own path.
QUrl googleAuthorizationEndpoint();
QUrl googleTokenEndpoint();
QUrl googleUserInfoEndpoint();

using FormFields = QList<QPair<QString, QString>>;

// "key=value&..." in the given order, every byte outside the unreserved set
// percent-encoded, so that "+", "&" and "=" inside values survive the trip.
QByteArray formEncode(const FormFields &fields);

// The loopback address the browser is sent back to.
QString loopbackRedirectUri(quint16 port);

// The "email" claim of an ID token's payload (its second dot-separated part),
// trimmed; empty when there is no such part or it is not a JSON object. The signature
// is not checked: the token came straight from the token endpoint over the
// connection this program opened.
QString emailFromIdToken(const QString &idToken);

// What the browser's redirect to the loopback listener says about the sign-in
// this program started.
struct LoopbackCallback {
    enum class Outcome {
        Incomplete,   // no whole request line yet
        Unreadable,   // a request line without a target
        ForeignState, // no sign-in started, or not the answer to it
        Cancelled,    // the user cancelled or Google refused
        NoCode,       // the answer, but nothing to exchange
        Code,         // the authorization code, in code
    };
    Outcome outcome = Outcome::Incomplete;
    QString code;
};

// Reads what the browser sent so far; expectedState is the "state" the
// sign-in sent (empty when none is under way).
LoopbackCallback parseLoopbackCallback(const QByteArray &request, const QString &expectedState);

// The complete HTTP answer the loopback listener gives the browser.
QByteArray callbackPageResponse(const QString &title, const QString &message);

} // namespace mirel::core
