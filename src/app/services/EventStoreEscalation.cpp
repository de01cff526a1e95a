#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "app/services/PushAddress.h"
#include "app/services/SoundManager.h"
#include "core/base/Log.h"
#include "core/base/Text.h"
#include "core/terminal/UserHooks.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace corvelle
{
namespace
{

constexpr int kPushTimeoutMilliseconds = 60'000;

} // namespace

void EventStore::checkEscalation()
{
    const qint64 seconds = CVSettings::escalationSeconds();
    if (seconds >= 1 && !m_approvals->empty()) {
        if (m_escalated)
            return;
        // A request put back by undo keeps the time it first arrived, so it escalates on its age.
        const PendingApproval oldest = m_approvals->pending().front();
        if (m_scheduler.now() - oldest.createdAt <= static_cast<double>(seconds))
            return;
        m_escalated = true;
        // The tone plays even during a privacy hold: it reveals nothing of the request.
        SoundManager::shared().play(CVSound::permission);
        pushEscalation(oldest);
        UserHooks::fire(
            "escalation",
            {{"tool", oldest.inbound.tool.value_or("")}, {"session", oldest.inbound.sessionId.value_or("")}},
            m_options.dataHome);
        emit changed();
        return;
    }
    if (m_escalated) {
        m_escalated = false;
        emit changed();
    }
}

void EventStore::pushEscalation(const PendingApproval& approval)
{
    const QString topic = CVSettings::ntfyTopic();
    if (topic.isEmpty())
        return;
    // The topic must stay one path segment on the chosen server.
    if (topic == QLatin1String(".") || topic == QLatin1String(".."))
        return;
    // A refused override sends nothing rather than falling back to the public service the user
    // chose not to use.
    const auto base = PushAddress::base();
    if (!base) {
        logLine("push notice not sent: CORVELLE_PUSH_BASE must be an https address, or http to this machine");
        return;
    }
    const QUrl address(*base + QString::fromLatin1(QUrl::toPercentEncoding(topic)), QUrl::StrictMode);
    if (!address.isValid())
        return;

    const auto& in = approval.inbound;
    const std::string folder = in.cwd && !in.cwd->empty() ? lastPathComponent(*in.cwd) : "agent";
    const std::string tool = in.tool && !in.tool->empty() ? *in.tool : "permission";
    const std::string body = folder + ": " + tool + " awaiting approval";

    QNetworkRequest request(address);
    request.setTransferTimeout(kPushTimeoutMilliseconds);
    request.setRawHeader("Title", "Corvelle");
    // Qt declares a form encoding for a body without a type; the notice is plain UTF-8 text.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    // Nobody waits for the answer: errors and statuses are ignored and nothing is retried.
    QNetworkReply* reply = m_network->post(request, QByteArray::fromStdString(body));
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

} // namespace corvelle
