<?php
// The guestbook list of the example site's guestbook.zyt, byte for byte: the
// 20 newest entries of the same SQLite file, read with PDO, a new
// connection per request as the ZYT page makes one.
$db = new PDO('sqlite:' . getenv('GUESTBOOK_DB'));
$db->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
$db->exec('CREATE TABLE IF NOT EXISTS entries '
          . '(id INTEGER PRIMARY KEY, name VARCHAR(40), text VARCHAR(2000))');
$rows = $db->query('SELECT name, text FROM entries ORDER BY id DESC LIMIT 20');
function esc($s) { return htmlspecialchars($s, ENT_COMPAT | ENT_SUBSTITUTE | ENT_HTML401, 'UTF-8'); }
?><!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Guestbook</title>
<link rel="stylesheet" href="style.css"></head>
<body>
<h1>Guestbook</h1>

<ul id="entries">
<?php foreach ($rows as $row) {
    echo "\n<li><b>", esc($row['name']), '</b>: ', esc($row['text']), "</li>\n";
} ?>

</ul>
<form method="post" action="guestbook.zyt">
<p><input name="name" placeholder="your name" maxlength="40"></p>
<p><textarea name="text" rows="4" cols="40" maxlength="2000"></textarea></p>
<p><button>Sign</button></p>
</form>
<p><a href="transaction.zyt">A transaction</a> · <a href="./">Back to the examples</a></p>
</body></html>
