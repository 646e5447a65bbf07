' Reads the body of a multipart/form-data request from a file, shows the form's fields and saves its files in a folder.
' On a web server the body comes from the request instead: body = Request.BinaryRead(Request.TotalBytes)
'
'     cscript upload.vbs request.bin C:\Uploads
Option Explicit

Const Utf8 = 65001

Dim args, body, uploader, field, file
Set args = WScript.Arguments
If args.Count < 2 Then Fail "Usage: upload.vbs REQUEST-FILE FOLDER"
body = CreateObject("Corvane.Message").GetFileAsArray(args(0))

Set uploader = CreateObject("Corvane.Uploader")
uploader.Codepage = Utf8 ' that of the page with the form
If Not uploader.ParseRequest(body) Then Fail "No form found in " & args(0)

For Each field In uploader.FormElements
    WScript.Echo field.Name & " = " & field.Value
Next
For Each file In uploader.FormFiles
    If Not file.SaveToDisk(args(1)) Then Fail "Cannot save " & file.Filename
    WScript.Echo "Saved " & file.Filename & ", " & file.Size & " bytes of " & file.ContentType
Next
WScript.Echo "Done."

Sub Fail(text)
    WScript.Echo text
    WScript.Quit 1
End Sub
