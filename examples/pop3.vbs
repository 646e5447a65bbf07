' Shows the newest message of a POP3 mailbox, and leaves it on the server.
'
'     cscript pop3.vbs pop.example.com 995 bob@example.com secret
Option Explicit

Dim args, pop3, message, attachment
Set args = WScript.Arguments
If args.Count < 4 Then Fail "Usage: pop3.vbs SERVER PORT USER PASSWORD"

Set pop3 = CreateObject("Corvane.POP3")
pop3.SSL.Enabled = True ' by STLS on port 110, from the start on any other
pop3.Connect args(0), CLng(args(1)), args(2), args(3)
Check
WScript.Echo pop3.MessageCount & " message(s) in the mailbox"

If pop3.MessageCount > 0 Then
    Set message = pop3.RetrieveSingleMessage(pop3.MessageCount)
    Check
    WScript.Echo "From: " & message.FromAddr
    WScript.Echo "Subject: " & message.Subject
    For Each attachment In message.Attachments
        WScript.Echo "Attached: " & attachment.Filename & ", " & attachment.Size & " bytes"
    Next
    WScript.Echo message.BodyText
End If

pop3.Disconnect
WScript.Echo "Done."

Sub Check
    If pop3.IsError Then Fail "Error " & pop3.ErrCode & " " & pop3.ErrDesc & " " & pop3.ServerResponse
End Sub

Sub Fail(text)
    WScript.Echo text
    WScript.Quit 1
End Sub
