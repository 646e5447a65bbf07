' Finds the messages that send.vbs has left in an IMAP4 inbox, marks them as read and files them in a mailbox named
' "Corvane". Other mail is not touched.
'
'     cscript imap4.vbs imap.example.com 993 bob@example.com secret
Option Explicit

Const Folder = "Corvane"
Const ByUID = True ' unlike its number, a message's UID stays the same when others leave the mailbox
Const AddFlags = 1

Dim args, imap, uids, uid, envelopes, envelope, status
Set args = WScript.Arguments
If args.Count < 4 Then Fail "Usage: imap4.vbs SERVER PORT USER PASSWORD"

Set imap = CreateObject("Corvane.IMAP4")
imap.SSL.Enabled = True ' by STARTTLS on port 143, from the start on any other
imap.Connect args(0), CLng(args(1)), args(2), args(3)
Check
imap.CreateMailbox Folder ' refused, and no harm done, when it is there already
imap.SelectMailbox "INBOX"
Check
WScript.Echo imap.MessageCount & " message(s) in the inbox"

uids = imap.Search(ByUID, "SUBJECT ""Hello from Corvane""")
Check
For Each uid In uids
    Set envelopes = imap.RetrieveEnvelopes(uid, uid, ByUID)
    Check
    For Each envelope In envelopes
        WScript.Echo "Filing """ & envelope.Subject & """ from " & envelope.PureFromAddr
    Next
    imap.SetFlagsForMessageAsString uid, ByUID, "\Seen", AddFlags
    Check
    imap.MoveMessages Folder, uid, uid, ByUID
    Check
Next

Set status = imap.GetMailboxStatus(Folder)
Check
WScript.Echo status.MessageCount & " message(s) in " & Folder & ", " & status.UnseenCount & " unread"
imap.Disconnect
WScript.Echo "Done."

Sub Check
    If imap.IsError Then Fail "Error " & imap.ErrCode & " " & imap.ErrDesc & " " & imap.ServerResponse
End Sub

Sub Fail(text)
    WScript.Echo text
    WScript.Quit 1
End Sub
