/*
 * Builds the connection dialog and saves its server and port into the configuration file. The
 * constructor fills the two fields from the loaded AppConfig and shows the last failure. Save runs
 * save(), which checks the typed values with endpointProblem, reads the old file from readFrom_,
 * lets withEndpoint rewrite its endpoint, and replaces writeTo_ atomically. A failing step shows
 * its reason in problem_ and leaves the dialog open. Success emits saved with the full new text
 * and closes the dialog.
 */
#include "connection_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_config.h"
#include "atomic_file.h"
#include "program_paths.h"
#include "window_look.h"

namespace quernavil {

namespace {

// Maps each byte to the character with the same code, so save's toLatin1 gives back the same bytes
// for a host left unchanged.
QString latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

ConnectionDialog::ConnectionDialog(const AppConfig& config, QString readFrom, QString writeTo,
                                   const QString& lastFailure, QWidget* parent)
    : QDialog(parent), readFrom_(std::move(readFrom)), writeTo_(std::move(writeTo)) {
    setObjectName(QStringLiteral("ConnectionDialog"));
    setWindowTitle(QStringLiteral("Connection"));

    auto* intro = new QLabel(
        QStringLiteral("The KISS server that \"TCP client\" connects to (a soft modem such as "
                       "Dire Wolf, or a TNC), kept in %1. The new server is used the next time "
                       "\"TCP client\" is checked.")
            .arg(QDir::toNativeSeparators(writeTo_)),
        this);
    intro->setWordWrap(true);

    server_ = new QLineEdit(latin1(config.remoteHost), this);
    server_->setObjectName(QStringLiteral("ConnectionServer"));
    server_->setPlaceholderText(QStringLiteral("localhost"));
    // An AppConfig without a port leaves the field empty; the placeholder is only shown and is not
    // part of the field's text.
    port_ =
        new QLineEdit(config.remotePort ? QString::number(*config.remotePort) : QString(), this);
    port_->setObjectName(QStringLiteral("ConnectionPort"));
    port_->setPlaceholderText(QStringLiteral("8001"));
    // Five characters are enough for any port up to 65535.
    port_->setMaxLength(5);

    auto* failure = new QLabel(lastFailure.isEmpty()
                                   ? QStringLiteral("No connection has failed since the start.")
                                   : QStringLiteral("Last connection: ") + lastFailure,
                               this);
    failure->setObjectName(QStringLiteral("ConnectionLastFailure"));
    failure->setWordWrap(true);
    failure->setTextInteractionFlags(Qt::TextSelectableByMouse);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("ConnectionProblem"));
    problem_->setWordWrap(true);
    setTextColour(problem_, QColor(170, 0, 0));
    problem_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("ConnectionSave"));
    // Save goes through save() rather than straight to accept(), so a failed check or write keeps
    // the dialog open with its reason shown.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Server:"), server_);
    form->addRow(QStringLiteral("&Port:"), port_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(failure);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    resize(sizeOnScreen({460, sizeHint().height()}));
}

bool ConnectionDialog::save() {
    const auto showProblem = [this](const QString& text) {
        problem_->setText(text);
        problem_->show();
        return false;
    };
    // Bytes as typed: a host name is ASCII, and Latin-1 keeps one byte per character.
    const std::string server = server_->text().toLatin1().toStdString();
    const std::string port = port_->text().toLatin1().toStdString();
    // std::stoi below is only reached once endpointProblem has returned an empty text for this
    // port.
    if (const std::string problem = endpointProblem(server, port); !problem.empty()) {
        return showProblem(QString::fromStdString(problem));
    }
    // Stays empty when readFrom_ does not exist, so withEndpoint then gets an empty file to put
    // the endpoint into.
    QByteArray before;
    QFile file(readFrom_);
    if (file.exists()) {
        // Writing without the old content would lose the user's other settings.
        if (!file.open(QIODevice::ReadOnly)) {
            return showProblem(QStringLiteral("%1 cannot be read: %2")
                                   .arg(QDir::toNativeSeparators(readFrom_), file.errorString()));
        }
        before = file.readAll();
    }
    const std::string written =
        withEndpoint(std::string_view(before.constData(), static_cast<std::size_t>(before.size())),
                     server, std::stoi(port));
    // The folder of writeTo_ is made first, as it can differ from readFrom_'s and may not exist
    // yet; makeDirectory answers an empty text on success.
    const QString folder = QFileInfo(writeTo_).absolutePath();
    if (const QString why = makeDirectory(folder); !why.isEmpty()) {
        return showProblem(QStringLiteral("%1 cannot be made: %2").arg(folder, why));
    }
    if (const auto error =
            writeFileAtomically(QFile::encodeName(writeTo_).toStdString(), written)) {
        return showProblem(
            QStringLiteral("%1 was left as it was: %2")
                .arg(QDir::toNativeSeparators(writeTo_),
                     QFile::decodeName(QByteArray::fromStdString(error->message()))));
    }
    // Clears a reason left by an earlier failed attempt.
    problem_->hide();
    emit saved(writeTo_, QByteArray::fromStdString(written));
    return true;
}

}  // namespace quernavil
