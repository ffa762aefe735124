// velkoria.ini: the settings left to the installation, with their defaults.
#include "app/notifysettings.h"
#include "app/settings.h"
#include "platform/errors.h"
#include "tests/support/fakes.h"
#include "tests/support/tempfolder.h"

#include <QtTest>

using namespace velkoria;
using namespace velkoria::test;

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void settingsDefaultsAndValues();
    void malformedSettingsNameTheKey_data();
    void malformedSettingsNameTheKey();
    void notifySettingsWrittenInPlace();
    void notifySecretsOwnerOnly();
};

void SettingsTest::settingsDefaultsAndValues() {
    TempProgramFolder folder;
    const Settings defaults = loadSettings(folder.file(u"velkoria.ini"_qs));
    QCOMPARE(defaults.searchUrl, u"http://www.zandorp.jp/"_qs);
    QCOMPARE(defaults.loginUrl, u"https://www.zandorp.jp/"_qs);
    QCOMPARE(defaults.loadTimeoutSeconds, 60);

    folder.write(u"velkoria.ini"_qs, "[marketplace]\nsearch_url=http://127.0.0.1:8080/\nlogin_url=https://h:8443\n"
                                     "[browser]\narguments=--no-sandbox --flag=a,b  --dir=D:\\tmp\\x ; ok\n"
                                     "executable=\"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\"\n"
                                     "load_timeout_seconds=5\n");
    const Settings s = loadSettings(folder.file(u"velkoria.ini"_qs));
    QCOMPARE(s.searchUrl, u"http://127.0.0.1:8080/"_qs);
    QCOMPARE(s.loginUrl, u"https://h:8443/"_qs); // the root's slash added
    // Windows paths as written: a backslash is no escape.
    QCOMPARE(s.arguments, (QStringList{u"--no-sandbox"_qs, u"--flag=a,b"_qs, u"--dir=D:\\tmp\\x"_qs}));
    QCOMPARE(s.executable, u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"_qs);
    QCOMPARE(s.loadTimeoutSeconds, 5);
}

void SettingsTest::malformedSettingsNameTheKey_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("key");
    QTest::newRow("search over https") << QByteArray("[marketplace]\nsearch_url=https://h/\n") << u"search_url"_qs;
    QTest::newRow("login without host") << QByteArray("[marketplace]\nlogin_url=https:///\n") << u"login_url"_qs;
    QTest::newRow("search with a path") << QByteArray("[marketplace]\nsearch_url=http://h/search\n")
                                        << u"search_url"_qs;
    QTest::newRow("search with query") << QByteArray("[marketplace]\nsearch_url=http://h/?a=1\n") << u"search_url"_qs;
    QTest::newRow("timeout not a number")
        << QByteArray("[browser]\nload_timeout_seconds=soon\n") << u"load_timeout_seconds"_qs;
    QTest::newRow("timeout zero") << QByteArray("[browser]\nload_timeout_seconds=0\n") << u"load_timeout_seconds"_qs;
    QTest::newRow("boxes neither true nor false") << QByteArray("[announce]\nboxes=off\n") << u"boxes"_qs;
    const QByteArray mail = "[mail]\nfrom=a@example.jp\nto=b@example.jp\n";
    QTest::newRow("mail server over http") << mail + "server=http://h:587\n" << u"server"_qs;
    QTest::newRow("password in the server's URL") << mail + "server=smtp://u:pw@h:587\n" << u"server"_qs;
    QTest::newRow("starttls neither true nor false") << mail + "server=smtp://h\nstarttls=yes\n" << u"starttls"_qs;
    QTest::newRow("no sender") << QByteArray("[mail]\nserver=smtps://h:465\nto=b@example.jp\n") << u"from"_qs;
    QTest::newRow("header injected into a recipient")
        << QByteArray("[mail]\nserver=smtps://h\nfrom=a@example.jp\nto=b@example.jp, x@y>\\r\\nBcc: c@d\n") << u"to"_qs;
    QTest::newRow("webhook not a URL") << QByteArray("[webhook]\nurl=hooks.example.com/x\n") << u"url"_qs;
    QTest::newRow("JSON template with the text outside quotes")
        << QByteArray("[webhook]\nurl=https://h/\nbody={\"text\": {text}}\n") << u"body"_qs;
    QTest::newRow("header name with a blank") << QByteArray("[webhook]\nheader=X Token: a\n") << u"header"_qs;
    QTest::newRow("missing certificate file")
        << QByteArray("[webhook]\nca_file=/nonexistent/ca.pem\n") << u"ca_file"_qs;
}

void SettingsTest::malformedSettingsNameTheKey() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, key);
    TempProgramFolder folder;
    folder.write(u"velkoria.ini"_qs, ini);
    // The program's settings and those of the announcements away from the PC.
    const RuntimeError e = errorOf([&] {
        loadSettings(folder.file(u"velkoria.ini"_qs));
        loadNotifySettings(folder.file(u"velkoria.ini"_qs));
    });
    QVERIFY2(e.description().contains(u"velkoria.ini"_qs) && e.description().contains(key),
             qPrintable(e.description()));
}

void SettingsTest::notifySettingsWrittenInPlace() {
    TempProgramFolder folder;
    const QString path = folder.file(u"velkoria.ini"_qs);
    // A file written by hand in Notepad: a BOM, CR LF, comments, the other
    // sections, and a key in another case.
    folder.write(u"velkoria.ini"_qs, "\xEF\xBB\xBF; Velkoria\r\n[mail]\r\nSERVER=smtp://old:25   ; the provider's\r\n"
                                     "from=a@example.jp\r\nto=b@example.jp\r\n\r\n[browser]\r\n"
                                     "arguments=--flag=a,b ; kept\r\nload_timeout_seconds=5\r\n");
    NotifySettings settings = loadNotifySettings(path);
    QCOMPARE(settings.mailServer, u"smtp://old:25"_qs);
    settings.mailServer = u"smtps://smtp.mail.yahoo.co.jp:465"_qs;
    settings.mailStartTls = false;
    settings.mailTo = u"\"Yamada, Taro\" <b@example.jp>, c@example.jp"_qs;
    settings.webhookUrl = u"https://api.chatwork.com/v2/rooms/1/messages?a=1&b=2;c"_qs;
    settings.webhookBody = u"{\"text\": \"{text}; 以上\", \"n\": {count}}"_qs;
    settings.webhookHeader = u"X-ChatWorkToken"_qs;
    settings.filterInclude = u"金型、\"溶接\""_qs;
    saveNotifySettings(path, settings);
    const Settings back = loadSettings(path);
    QCOMPARE(loadNotifySettings(path), settings);
    QCOMPARE(back.arguments, (QStringList{u"--flag=a,b"_qs}));
    QCOMPARE(back.loadTimeoutSeconds, 5);
    const QByteArray bytes = folder.read(u"velkoria.ini"_qs);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF; Velkoria\r\n[mail]\r\nSERVER=smtps://smtp.mail.yahoo.co.jp:465   ; the "));
    QVERIFY(bytes.contains("\r\n\r\n[browser]") && !bytes.contains(" \n") && bytes.count('\n') == bytes.count("\r\n"));
    // A value no line can hold is refused, the file left as it was.
    settings.filterExclude = u"a\nb"_qs;
    QVERIFY(errorOf([&] { saveNotifySettings(path, settings); }).description().contains(u"exclude"_qs));
    QCOMPARE(folder.read(u"velkoria.ini"_qs), bytes);
}

void SettingsTest::notifySecretsOwnerOnly() {
    TempProgramFolder folder;
    QCOMPARE(loadNotifySecrets(), NotifySecrets());
    const NotifySecrets secrets{u" pass=word; "_qs, u"Bearer tk_abc"_qs};
    saveNotifySecrets(secrets);
    QCOMPARE(loadNotifySecrets(), secrets);
    QVERIFY(!accessListsKept() || !othersMayRead(folder.file(notifySecretsFileName())));
    folder.writeCp932(notifySecretsFileName(), u"mail_password=x\r\nhunter2\r\n"_qs);
    const QString error = errorOf([] { loadNotifySecrets(); }).description();
    QVERIFY2(error.contains(u"2 行目"_qs) && !error.contains(u"hunter2"_qs), qPrintable(error));
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
