// Our side of each comparison. The jobs and their arguments are those of Peer.cpp.
#include "Object.h"
#include "core/Files.h"

#include <Corvane.h>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>

namespace corvane::bench
{

namespace
{

// Subject, plain text, body and attachments, in the order that Describe in Peer.cpp uses.
std::string Describe(const Object& message)
{
    std::string content = message.Text("Subject") + message.Text("AltBodyText") + message.Text("BodyText");
    // Done before the attachments are added, whose bytes must not change.
    std::erase(content, '\r');
    const Object attachments = message.Child("Attachments");
    // The bytes are borrowed from the array that the call returns. That temporary lives until the
    // end of the statement, after the append has copied them.
    for (int i = 1; i <= attachments.Count(); ++i)
        content += BorrowByteArray(attachments.Child("Item", i).Call("ContentAsArray")).value().view();
    return content;
}

// One subject per line, in the order of the collection, whose items count from 1.
std::string DescribeEnvelopes(const Object& envelopes)
{
    std::string lines;
    for (int i = 1; i <= envelopes.Count(); ++i)
        lines += envelopes.Child("Item", i).Text("Subject") + '\n';
    return lines;
}

void ImportJob(const Arguments& arguments)
{
    // Do returns a reference to a temporary, but the lambda returns by value, so the Object is
    // copied before the temporary goes.
    Measure([&] { return Object::Create("Message").Do("ImportFromFile", arguments.at(0)); }, Describe);
}

void BuildJob(const Arguments& arguments)
{
    Measure([&] {
        const Object message = NewMessage(arguments.at(0), arguments.at(1));
        message.Do("AddAttachment", arguments.at(2)).Do("SaveMessage", arguments.at(3));
    });
}

// Bound early and through the class factory, or the registry and the type library would be what is measured.
void ParseOftenJob(const Arguments& arguments)
{
    // Loaded once, before the timing starts, and shared by all the parses.
    Variant text;
    Require(ReadFileToSafeArray(text, Widened(arguments.at(0))), "reading the message");
    ComPtr<IClassFactory> pFactory;
    CoGetClassObject(ClassId("Message"), CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, pFactory.put_void());
    Require(bool(pFactory), "CoGetClassObject");

    const auto parse = [&] {
        ComPtr<IMessage> pMessage;
        // Stays false if either the creation or the import fails, so the one check below covers
        // both.
        VARIANT_BOOL bImported = VARIANT_FALSE;
        if (SUCCEEDED(pFactory->CreateInstance(nullptr, __uuidof(IMessage), pMessage.put_void())))
            pMessage->ImportFromMemory(text, &bImported);
        Require(bImported, "parsing");
        return Object(pMessage);
    };
    const auto work = [&] {
        // Counts as in Peer.cpp: 3 means two parses here and a third whose message is returned.
        for (int nLeft = std::stoi(arguments.at(1)); nLeft > 1; --nLeft)
            parse();
        return parse();
    };
    Measure(work, Describe);
}

void Pop3Job(const Arguments& arguments)
{
    const auto work = [&] {
        const Object client = NewClient("POP3", Setting("POP3_PORT"), arguments.at(0));
        // Describe reads the message after the client has disconnected and been released, so it
        // must not depend on the connection.
        const Object message = client.Do("Connect").Child("RetrieveSingleMessage", 1);
        client.Do("Disconnect");
        return message;
    };
    Measure(work, Describe);
}

// Returns a copy that keeps the client alive and connected. Disconnecting is left to the caller.
Object OpenInbox(const std::string& user)
{
    return NewClient("IMAP4", Setting("IMAP_PORT"), user).Do("Connect").Do("SelectMailbox", "INBOX");
}

void Imap4Job(const Arguments& arguments)
{
    const auto work = [&] {
        const Object client = OpenInbox(arguments.at(0));
        const Object message = client.Child("RetrieveSingleMessage", 1, false);
        client.Do("Disconnect");
        return message;
    };
    Measure(work, Describe);
}

void EnvelopesJob(const Arguments& arguments)
{
    const auto work = [&] {
        const Object client = OpenInbox(arguments.at(0));
        // Asks for the envelopes from 1 up to the number given as the second argument.
        const Object envelopes = client.Child("RetrieveEnvelopes", 1, std::stoi(arguments.at(1)), false);
        client.Do("Disconnect");
        return envelopes;
    };
    Measure(work, DescribeEnvelopes);
}

void RelayJob(const Arguments& arguments)
{
    // The message file comes first and the port second, as in RelayJob of Peer.cpp. Nothing is
    // returned, so only the figures are printed.
    Measure([&] {
        const Object client = NewClient("SMTP", arguments.at(1));
        client.Do("RelayMessage", arguments.at(0), "alice@example.test", "bob@example.test").Do("Disconnect");
    });
}

} // namespace

size_t PeakMemory()
{
    PROCESS_MEMORY_COUNTERS counters;
    Require(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters), "GetProcessMemoryInfo");
    // Already in bytes, unlike the figure that Peer.cpp has to scale.
    return counters.PeakWorkingSetSize;
}

} // namespace corvane::bench

int main(int argc, char** argv)
{
    using namespace corvane::bench;
    // In text mode each line feed would be written as CR LF, which would alter the attachments in
    // the output.
    _setmode(_fileno(stdout), _O_BINARY);
    CoInitialize(nullptr);
    return RunJob({{"import", ImportJob},
                   {"build", BuildJob},
                   {"parse-often", ParseOftenJob},
                   {"pop3", Pop3Job},
                   {"imap4", Imap4Job},
                   {"envelopes", EnvelopesJob},
                   {"relay", RelayJob}},
                  argc, argv);
}
