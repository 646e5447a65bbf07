// Creates, uses and releases one family of objects over and over, and prints what the process holds before and after.
#include "Object.h"

#include <psapi.h>

namespace corvane::bench
{

namespace
{

// Caches fill and the heap finds its size during these.
constexpr int kWarmUpCycles = 200;

// Adds up blocks in use only, in all heaps of the process, so memory that was freed but is still
// kept by a heap does not count.
size_t BytesInHeaps()
{
    // The call without room only returns the number of heaps, which sizes the vector for the call
    // that fills it.
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr));
    GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    size_t nBytes = 0;
    for (const HANDLE hHeap : heaps)
    {
        // A zeroed entry makes HeapWalk start at the first block. It returns FALSE after the last
        // one, which ends the loop.
        for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(hHeap, &entry);)
            nBytes += entry.wFlags & PROCESS_HEAP_ENTRY_BUSY ? entry.cbData : 0;
    }
    return nBytes;
}

// Wine's GetProcessHandleCount answers 0. Handles are small multiples of four, so each can be asked for.
int OpenHandles()
{
    // The probe covers the values 4 to 120000, which is 30000 calls. A handle above that would not
    // be counted.
    constexpr uintptr_t kHighestHandle = 4 * 30000;
    int nCount = 0;
    DWORD dwFlags = 0;
    // GetHandleInformation fails for a value that is not an open handle, so each success adds one.
    for (uintptr_t nHandle = 4; nHandle <= kHighestHandle; nHandle += 4)
        nCount += GetHandleInformation(reinterpret_cast<HANDLE>(nHandle), &dwFlags) != FALSE;
    return nCount;
}

// One line: the working set in bytes, the busy heap bytes and the open handles.
void PrintHoldings()
{
    PROCESS_MEMORY_COUNTERS counters;
    Require(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters), "GetProcessMemoryInfo");
    std::printf("%zu %zu %d\n", size_t{counters.WorkingSetSize}, BytesInHeaps(), OpenHandles());
}

// The arguments are the number of cycles, and what the cycle needs.
template <void (*Cycle)(const std::string&)>
void Repeat(const Arguments& arguments)
{
    // With 1000 as the argument, the first line is printed after 200 cycles and the second after
    // 1200 in all, so the two can be compared. Both counts are worked out before the first cycle,
    // so a missing or non-numeric argument throws before anything has run.
    for (const int nCycles : {kWarmUpCycles, std::stoi(arguments.at(0))})
    {
        for (int i = 0; i < nCycles; ++i)
            Cycle(arguments.at(1));
        PrintHoldings();
    }
}

// The attachment added here is what RequireAttachment looks for after the message has been through
// a file, a clone or an encryption.
Object SampleMessage()
{
    const Object message = NewMessage("Grüße", "<p>Schöne Grüße</p>");
    message.Put("Charset", "utf-8").Put("BodyFormat", 1).Do("MakeAltBody");
    return message.Do("AddStringAttachment", "one,two", true, "figures.csv");
}

// Throws unless the first attachment, number 1, exists and has a file name.
void RequireAttachment(const Object& message)
{
    Require(!message.Child("Attachments").Child("Item", 1).Text("Filename").empty(), "reading the attachment");
}

void UseMessage(const std::string& path)
{
    // This message is released at the end of the statement, before the file is read back.
    SampleMessage().Do("SaveMessage", path);
    // The check reads the clone, so it covers both the import and the copying.
    RequireAttachment(Object::Create("Message").Do("ImportFromFile", path).Child("Clone"));
}

void UseSmtp(const std::string& port)
{
    // The client is a temporary, which lives until the whole chain has run and is released right
    // after Disconnect.
    NewClient("SMTP", port).Put("Message", SampleMessage()).Do("Send").Do("Disconnect");
}

void UsePop3(const std::string& user)
{
    const Object client = NewClient("POP3", Setting("POP3_PORT"), user);
    // The collection and the message in it are temporaries, gone before the client disconnects.
    RequireAttachment(client.Do("Connect").Child("RetrieveMessages", 1, 1).Child("Item", 1));
    client.Do("Disconnect");
}

// With events, and released while it is still connected.
void UseImap4(const std::string& user)
{
    const Object client = NewClient("IMAP4", Setting("IMAP_PORT"), user);
    client.Put("EnableEvents", true).Do("Connect").Do("SelectMailbox", "INBOX");
    // The results of these calls are dropped at once, but Child still throws if one of them gives
    // no object.
    client.Child("RetrieveMailboxes").Child("Item", 1);
    client.Child("GetMailboxStatus", "INBOX");
    client.Child("RetrieveEnvelopesEx", 1, 1, false, true).Child("Item", 1).Child("BodyStructure").Child("SubParts");
    RequireAttachment(client.Child("RetrieveSingleMessage", 1, false));
}

// Unverified, because Wine loses a handle each time that it checks a certificate for revocation.
void UseTls(const std::string& user)
{
    const Object client = NewClient("POP3", Setting("POP3S_PORT"), user);
    client.Child("SSL").Put("Enabled", true).Put("VerifyServerCert", false);
    // The text itself is not used. Child makes the cycle fail if there is no certificate object.
    client.Do("Connect").Child("SSL").Child("ServerCert").Text("IssuedTo");
    client.Do("Disconnect");
}

// The same store and name serve as sender and as recipient, so what is encrypted here can be
// decrypted again with that one file.
void UseSmime(const std::string& pfxPath)
{
    constexpr int kPfxStore = 2;
    const std::string password = Setting("PFX_PASSWORD");
    const Object smime = Object::Create("SMIME");
    smime.Put("Message", SampleMessage());
    smime.Do("SelectSenderCert", pfxPath, kPfxStore, "alice", "", "", "", password);
    smime.Do("AddRecipientCert", pfxPath, kPfxStore, "alice", "", "", "", password);
    smime.Do("SignAndEncrypt").Do("DecryptAndVerify", pfxPath, kPfxStore, password);
    // Read after the round trip, so the attachment must have survived signing, encryption and
    // decryption.
    RequireAttachment(smime.Child("Message"));
}

void UseUploader(const std::string& path)
{
    const Object uploader = Object::Create("Uploader");
    // This Message only lends its file reader. The array goes to ParseRequest by reference, and
    // the temporary that holds it lives until the statement ends.
    uploader.Do("ParseRequest", Object::Create("Message").Call("GetFileAsArray", path));
    Require(!uploader.Child("FormElements").Child("Item", 1).Text("Value").empty(), "reading the field");
    Require(!uploader.Child("FormFiles").Child("Item", 1).Text("Filename").empty(), "reading the file");
}

} // namespace

} // namespace corvane::bench

int main(int argc, char** argv)
{
    using namespace corvane::bench;
    std::setvbuf(stdout, nullptr, _IONBF, 0); // its buffer would show as growth
    // COM has to be initialized on this thread before a job creates its first object.
    CoInitialize(nullptr);
    // Each instance of Repeat is a plain function, which is what the table of jobs can hold.
    return RunJob({{"Message", Repeat<UseMessage>},
                   {"SMTP", Repeat<UseSmtp>},
                   {"POP3", Repeat<UsePop3>},
                   {"IMAP4", Repeat<UseImap4>},
                   {"SSL", Repeat<UseTls>},
                   {"SMIME", Repeat<UseSmime>},
                   {"Uploader", Repeat<UseUploader>}},
                  argc, argv);
}
