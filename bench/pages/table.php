<html><head><title>Table</title></head><body><table>
<?php for ($i = 1; $i <= 100; ++$i) { ?><tr><td><?= $i ?></td><td>Row <?= $i ?></td><td><?= $i * $i ?></td></tr>
<?php } ?></table></body></html>
