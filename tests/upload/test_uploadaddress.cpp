// The account address of an upload and the names it gives mailboxes and resources.
#include "upload/CrLfWriter.h"
#include "upload/DavUpload.h"
#include "upload/ImapUpload.h"

#include <QtTest>

class TestUploadAddress : public QObject
{
    Q_OBJECT
private slots:
    void addresses_data();
    void addresses();
    void mailboxNames();
    void lineEnds();
    void uids();
};

void TestUploadAddress::addresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("noTls");
    QTest::addColumn<QString>("expected"); // host port user security, or the start of the error
    QTest::newRow("imaps, default port") << "imaps://ann@mail.example.com" << false << "mail.example.com 993 ann tls";
    QTest::newRow("imap takes STARTTLS") << "imap://ann@mail.example.com" << false << "mail.example.com 143 ann starttls";
    QTest::newRow("plain only when asked") << "imap://ann@mail.example.com:1143" << true << "mail.example.com 1143 ann none";
    QTest::newRow("user with @") << "imaps://ann%40example.com@imap.example.com:994" << false
                                 << "imap.example.com 994 ann@example.com tls";
    QTest::newRow("password in the address") << "imaps://ann:secret@mail.example.com" << false
                                             << "error: the password does not belong";
    QTest::newRow("no user") << "imaps://mail.example.com" << false << "error: the address names no user";
    QTest::newRow("other scheme") << "https://ann@mail.example.com" << false << "error: the account must be";
    QTest::newRow("--no-tls with imaps") << "imaps://ann@mail.example.com" << true << "error: --no-tls goes with";
    QTest::newRow("folder in the path") << "imaps://ann@mail.example.com/INBOX" << false << "error: the address holds a path";
}

void TestUploadAddress::addresses()
{
    QFETCH(QString, address);
    QFETCH(bool, noTls);
    QFETCH(QString, expected);
    ImapAccount account;
    QString error;
    if (!parseImapAddress(address, noTls, &account, &error)) {
        QVERIFY2(expected.startsWith(QLatin1String("error: ")), qPrintable(error));
        QVERIFY2(error.startsWith(expected.mid(7)), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String("secret")));
        return;
    }
    const char *security[] = {"tls", "starttls", "none"};
    QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(account.host).arg(account.port).arg(account.user,
                                                                                   QLatin1String(security[int(account.security)])),
             expected);
}

void TestUploadAddress::mailboxNames()
{
    QCOMPARE(mailboxName({QStringLiteral("Rescued"), QStringLiteral("mail.olm export"), QStringLiteral("Inbox")}, QLatin1Char('.')),
             QStringLiteral("Rescued.mail_olm export.Inbox"));
    QCOMPARE(mailboxName({QStringLiteral("a/b"), QStringLiteral("c.d")}, QLatin1Char('/')), QStringLiteral("a_b/c.d"));
    QCOMPARE(defaultUploadRoot(QStringLiteral("/x/Outlook for Mac.OLM")),
             QStringList({QStringLiteral("Rescued"), QStringLiteral("Outlook for Mac")}));
}

void TestUploadAddress::lineEnds()
{
    // Pieces as a writer hands them over: a CR LF may be split between two writes.
    const struct {
        QList<QByteArray> pieces;
        QByteArray expected;
    } cases[] = {
        {{"a\nb\r\nc\n\n"}, "a\r\nb\r\nc\r\n\r\n"},
        {{"\n"}, "\r\n"},
        {{"a\r", "\nb\n", "\n"}, "a\r\nb\r\n\r\n"},
        {{"a", "", "\r\r\n"}, "a\r\r\n"},
    };
    for (const auto &example : cases) {
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        CrLfWriter writer(target);
        for (const QByteArray &piece : example.pieces)
            QCOMPARE(writer.write(piece), qint64(piece.size()));
        QCOMPARE(target.data(), example.expected);
    }
}

void TestUploadAddress::uids()
{
    QCOMPARE(objectUid("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:12345678-1234-12\r\n 34-1234-123456789ABC\r\nEND:VEVENT\r\n"),
             QStringLiteral("12345678-1234-1234-1234-123456789ABC"));
    QCOMPARE(objectUid("BEGIN:VCARD\r\nFN:x\r\nEND:VCARD\r\n"), QString());
    // A derived identifier replaces the whole first UID line, folded or not, and nothing else.
    const struct {
        QByteArray object, expected;
    } cases[] = {
        {"BEGIN:VEVENT\r\nUID:12345678-1234-12\r\n 34-1234\r\nSUMMARY:s\r\n", "BEGIN:VEVENT\r\nUID:D\r\nSUMMARY:s\r\n"},
        {"UID:first\nSUMMARY:s\nUID:second\n", "UID:D\nSUMMARY:s\nUID:second\n"},
        {"BEGIN:VCARD\r\nUID:last", "BEGIN:VCARD\r\nUID:D"},
        {"BEGIN:VCARD\r\nEND:VCARD\r\n", "BEGIN:VCARD\r\nEND:VCARD\r\n"},
    };
    for (const auto &row : cases)
        QCOMPARE(objectWithUid(row.object, QStringLiteral("D")), row.expected);
}

QTEST_GUILESS_MAIN(TestUploadAddress)
#include "test_uploadaddress.moc"
