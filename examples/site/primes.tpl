<table id="primes">
<tr><th>n</th><th>prime</th><th>square</th></tr>
<zyt:row><tr><td><zyt:n/></td><td><zyt:prime/></td><td><zyt:square/></td></tr>
</zyt:row></table>
<p id="count">Found <zyt:count/> primes below <zyt:limit/>.</p>
