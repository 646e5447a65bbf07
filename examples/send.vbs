' Sends a message over TLS, with a file attached if one is named.
'
'     cscript send.vbs smtp.example.com 587 ann@example.com secret bob@example.com report.pdf
Option Explicit

Const AuthPlain = 1

Dim args, smtp
Set args = WScript.Arguments
If args.Count < 5 Then Fail "Usage: send.vbs SERVER PORT ADDRESS PASSWORD RECIPIENT [FILE]"

Set smtp = CreateObject("Corvane.SMTP")
smtp.ServerName = args(0)
smtp.PortNumber = CLng(args(1))
smtp.SSL.Enabled = True ' by STARTTLS on ports 25 and 587, from the start on any other
smtp.AuthMethod = AuthPlain
smtp.UserName = args(2)
smtp.Password = args(3)

smtp.FromAddr = args(2)
smtp.ToAddr = args(4)
smtp.Subject = "Hello from Corvane"
smtp.BodyText = "This message was sent by a script."
If args.Count > 5 Then
    If Not smtp.AddAttachment(args(5)) Then Fail "Cannot read " & args(5)
End If

If Not smtp.Send Then Fail "Error " & smtp.ErrCode & " " & smtp.ErrDesc & " " & smtp.ServerResponse
WScript.Echo "The server's certificate is for " & smtp.SSL.ServerCert.IssuedTo
WScript.Echo "Sent to " & smtp.GetAcceptedRecipients
smtp.Disconnect
WScript.Echo "Done."

Sub Fail(text)
    WScript.Echo text
    WScript.Quit 1
End Sub
