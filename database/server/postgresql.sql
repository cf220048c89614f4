-- Stored code of the enterprise database on PostgreSQL (after the tables).
-- Session state lives in the server session as custom settings:
--   r20.nls_date_format            NLS_DATE_FORMAT of the session
--   r20.korva__pkg_korva__empresa  KORVA.PKG_KORVA's company
-- Package routine SCHEMA.PKG.ROUTINE is schema.pkg__routine.
-- What the statements call is PARALLEL SAFE (CREATE FUNCTION's default, UNSAFE,
-- keeps every plan off parallel workers); parallel workers see the leader's
-- custom settings. Whatever writes or sets state stays UNSAFE.

CREATE FUNCTION korva.usuario_sessao() RETURNS varchar LANGUAGE sql STABLE PARALLEL SAFE
AS $$ SELECT upper(session_user::text)::varchar $$;

-- Run by the driver when a session opens: Oracle's defaults of the session.
-- The session's key list (KORVA.CLAUSULA_IN) is kept by the module on the
-- client, so a session writes nothing here and runs on a read-only standby.
CREATE FUNCTION korva.inicia_sessao() RETURNS void LANGUAGE sql
AS $$
    SELECT set_config('r20.nls_date_format', 'DD-MON-RR', false);
    SELECT set_config('r20.korva__pkg_korva__empresa', '', false);
    SELECT
$$;
-- Statistics of a key list kept on the server: no longer one to analyze.
DROP FUNCTION IF EXISTS korva.analisa_chaves();

CREATE FUNCTION korva.set_nls_parameters() RETURNS void LANGUAGE sql
AS $$ SELECT set_config('r20.nls_date_format', 'DD/MM/YYYY', false); SELECT $$;

CREATE FUNCTION korva.pkg_korva__set_empresa(p_empresa numeric) RETURNS void LANGUAGE sql
AS $$ SELECT set_config('r20.korva__pkg_korva__empresa', coalesce(p_empresa::text, ''), false); SELECT $$;

CREATE FUNCTION korva.pkg_korva__get_empresa() RETURNS numeric LANGUAGE sql STABLE PARALLEL SAFE
AS $$ SELECT nullif(current_setting('r20.korva__pkg_korva__empresa', true), '')::numeric $$;

-- "EEE.SSSSS.DDMMAA": company (3 digits or more), SIF (5 digits when all
-- digits, else as written in capitals), slaughter date. Any argument missing: NULL.
CREATE FUNCTION korva_pcp.pkg_parametros__formata_cod_rastreabilidade(p_empresa numeric, p_sif varchar, p_data timestamp)
RETURNS varchar LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
AS $$
DECLARE
    s varchar := upper(btrim(p_sif));
BEGIN
    IF p_empresa IS NULL OR s IS NULL OR s = '' OR p_data IS NULL THEN
        RETURN NULL;
    END IF;
    IF s ~ '^[0-9]+$' THEN
        s := lpad(s, greatest(5, length(s)), '0');
    END IF;
    RETURN lpad(abs(round(p_empresa))::bigint::text, greatest(3, length(abs(round(p_empresa))::bigint::text)), '0')
           || '.' || s || '.' || to_char(p_data, 'DDMMYY');
END
$$;

-- Codes in the compact forms of older label printers: 14 digits (company,
-- SIF, date) or 11 digits (SIF, date; company from the argument).
CREATE FUNCTION korva_pcp.pkg_parametros__reformata_cod_rastreabilidade(p_empresa numeric, p_codigo varchar)
RETURNS varchar LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
AS $$
DECLARE
    c varchar := btrim(p_codigo);
BEGIN
    IF c IS NULL OR c = '' THEN
        RETURN NULL;
    END IF;
    IF c ~ '^[0-9]{14}$' THEN
        RETURN substr(c, 1, 3) || '.' || substr(c, 4, 5) || '.' || substr(c, 9, 6);
    END IF;
    IF c ~ '^[0-9]{11}$' AND p_empresa IS NOT NULL THEN
        RETURN lpad(abs(round(p_empresa))::bigint::text, greatest(3, length(abs(round(p_empresa))::bigint::text)), '0')
               || '.' || substr(c, 1, 5) || '.' || substr(c, 6, 6);
    END IF;
    RETURN c;
END
$$;

-- SET ROLE ... IDENTIFIED BY. A PostgreSQL role has no password of its own, so
-- the login is no member of korva_user: its password alone reads nothing. The
-- role is lent to the session's login only inside the one statement that
-- sets it (sys.habilita_papel), which sets the session's role and takes the
-- membership back before it ends; a membership still there at commit fails the
-- commit, so no other session of the login ever sees it.
--
-- The password never reaches the server (nor its log), and what the server
-- keeps cannot answer for it: sys.roles.password_hash holds SCRAM's StoredKey
-- || ServerKey (RFC 5802: SaltedPassword = PBKDF2(password, salt, iterations),
-- ClientKey = HMAC(SaltedPassword, 'Client Key'), StoredKey = SHA-256(ClientKey)),
-- and the proof is ClientKey XOR HMAC(StoredKey, nonce), which needs ClientKey
-- itself. A nonce (fresh, per session) serves one answer, right or wrong: the
-- answer spends it in a statement that never fails on a wrong proof
-- (sys.responde_papel), and its verdict is only given once that answer is
-- committed (sys.empresta_papel), so no rollback ever gives a nonce back.
-- PostgreSQL 13 or newer (pg_current_xact_id, pg_xact_status).
CREATE TABLE sys.desafios_papel (
    pid    integer     NOT NULL PRIMARY KEY,
    inicio timestamptz NOT NULL,
    papel  varchar(30) NOT NULL,
    nonce  bytea       NOT NULL
);
CREATE TABLE sys.respostas_papel (
    pid       integer     NOT NULL PRIMARY KEY,
    inicio    timestamptz NOT NULL,
    papel     varchar(30) NOT NULL,
    certa     boolean     NOT NULL,
    transacao xid8        NOT NULL
);
CREATE TABLE sys.papeis_emprestados (
    usuario name NOT NULL,
    papel   name NOT NULL
);
REVOKE ALL ON sys.desafios_papel, sys.respostas_papel, sys.papeis_emprestados FROM PUBLIC;

-- A verifier of an older install is the salted password itself (32 bytes):
-- its SCRAM keys follow from it, so nobody retypes the password.
UPDATE sys.roles
   SET password_hash = sys.digest(sys.hmac('Client Key'::bytea, password_hash, 'sha256'), 'sha256') ||
                       sys.hmac('Server Key'::bytea, password_hash, 'sha256')
 WHERE length(password_hash) = 32;

-- The older answer, which took a proof made from the stored value itself.
DROP FUNCTION IF EXISTS sys.empresta_papel(varchar, text);
DROP FUNCTION IF EXISTS sys.habilita_papel(varchar, text);

-- The session's own start: a pid of an ended session may come again.
CREATE FUNCTION sys.inicio_sessao() RETURNS timestamptz LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$ SELECT backend_start FROM pg_stat_activity WHERE pid = pg_backend_pid() $$;

-- The role's verifier, for a role granted to the session's user; ORA-01924 otherwise.
CREATE FUNCTION sys.verificador_papel(p_papel varchar) RETURNS sys.roles LANGUAGE plpgsql STABLE
SET search_path = sys, pg_temp
AS $$
DECLARE
    r sys.roles;
BEGIN
    SELECT ro.* INTO r
      FROM sys.roles ro JOIN sys.role_privs p ON p.granted_role = ro.role
     WHERE ro.role = p_papel AND p.grantee = upper(session_user::text);
    IF NOT FOUND THEN
        RAISE EXCEPTION 'ORA-01924: role ''%'' not granted or does not exist', p_papel;
    END IF;
    RETURN r;
END
$$;

-- tamanho: the length of the SaltedPassword the client derives.
CREATE FUNCTION sys.desafio_papel(p_papel varchar, OUT sal text, OUT iteracoes integer, OUT tamanho integer,
                                  OUT nonce text)
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = sys, pg_temp
AS $$
DECLARE
    papel varchar := upper(btrim(p_papel));
    r sys.roles := sys.verificador_papel(papel);
    n bytea := gen_random_bytes(32);
BEGIN
    INSERT INTO sys.desafios_papel VALUES (pg_backend_pid(), sys.inicio_sessao(), papel, n)
        ON CONFLICT (pid) DO UPDATE SET inicio = EXCLUDED.inicio, papel = EXCLUDED.papel, nonce = EXCLUDED.nonce;
    sal := encode(r.password_salt, 'hex');
    iteracoes := r.iterations;
    tamanho := 32;
    nonce := encode(n, 'hex');
END
$$;

-- The answer to this session's challenge: the nonce spent, the verdict kept
-- for sys.empresta_papel. It shows nothing and never fails on a wrong proof
-- (a failure would give the nonce back).
CREATE FUNCTION sys.responde_papel(p_papel varchar, p_prova text) RETURNS void LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = sys, pg_temp
AS $$
DECLARE
    papel varchar := upper(btrim(p_papel));
    r sys.roles := sys.verificador_papel(papel);
    d record;
    certa boolean := false;
    prova bytea;
    chave bytea;
    guardada bytea;
BEGIN
    DELETE FROM sys.desafios_papel WHERE pid = pg_backend_pid() RETURNING * INTO d;
    IF NOT FOUND OR d.inicio <> sys.inicio_sessao() OR d.papel <> papel THEN
        certa := false;
    ELSIF r.password_hash IS NULL THEN
        certa := true;
    ELSIF length(r.password_hash) = 64 AND p_prova ~ '^[0-9a-f]{64}$' THEN
        guardada := substring(r.password_hash FROM 1 FOR 32);
        prova := decode(p_prova, 'hex');
        chave := hmac(d.nonce, guardada, 'sha256');
        FOR i IN 0..31 LOOP
            chave := set_byte(chave, i, get_byte(chave, i) # get_byte(prova, i));
        END LOOP;
        certa := digest(chave, 'sha256') = guardada;
    END IF;
    INSERT INTO sys.respostas_papel VALUES (pg_backend_pid(), sys.inicio_sessao(), papel, certa, pg_current_xact_id())
        ON CONFLICT (pid) DO UPDATE SET inicio = EXCLUDED.inicio, papel = EXCLUDED.papel, certa = EXCLUDED.certa,
                                        transacao = EXCLUDED.transacao;
END
$$;

-- This session's committed answer checked; the role then lent to the login
-- (sys.papeis_emprestados says so until sys.devolve_papel). An answer of the
-- same transaction gets no verdict: rolled back, it would keep its nonce.
CREATE FUNCTION sys.empresta_papel(p_papel varchar) RETURNS name LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = sys, pg_temp
AS $$
DECLARE
    papel varchar := upper(btrim(p_papel));
    a record;
BEGIN
    PERFORM sys.verificador_papel(papel);
    DELETE FROM sys.respostas_papel WHERE pid = pg_backend_pid() RETURNING * INTO a;
    IF NOT FOUND OR a.inicio <> sys.inicio_sessao() OR a.papel <> papel OR NOT a.certa OR
       pg_xact_status(a.transacao) IS DISTINCT FROM 'committed' THEN
        RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''%''', papel;
    END IF;
    INSERT INTO sys.papeis_emprestados VALUES (session_user, lower(papel));
    EXECUTE format('GRANT %I TO %I', lower(papel), session_user);
    RETURN lower(papel);
END
$$;

CREATE FUNCTION sys.devolve_papel() RETURNS void LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = sys, pg_temp
AS $$
DECLARE
    r record;
BEGIN
    FOR r IN DELETE FROM sys.papeis_emprestados WHERE usuario = session_user RETURNING * LOOP
        EXECUTE format('REVOKE %I FROM %I', r.papel, r.usuario);
    END LOOP;
END
$$;

CREATE FUNCTION sys.papel_nao_fica() RETURNS trigger LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = sys, pg_temp
AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM sys.papeis_emprestados WHERE usuario = NEW.usuario AND papel = NEW.papel) THEN
        RAISE EXCEPTION 'ORA-01031: insufficient privileges (role % lent outside the statement that checks it)',
            NEW.papel;
    END IF;
    RETURN NULL;
END
$$;
CREATE CONSTRAINT TRIGGER papel_so_no_comando AFTER INSERT ON sys.papeis_emprestados
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION sys.papel_nao_fica();

-- What the module calls once its answer is committed: the verdict, the
-- session's role set, the membership given back, all in one statement. Not a
-- security definer (the role cannot be set inside one); every name it uses is qualified.
CREATE FUNCTION sys.habilita_papel(p_papel varchar) RETURNS void LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM pg_catalog.set_config('role', sys.empresta_papel(p_papel), false);
    PERFORM sys.devolve_papel();
END
$$;
-- sys.devolve_papel stays PUBLIC: it runs after the role is set, and only takes back.
REVOKE ALL ON FUNCTION sys.verificador_papel(varchar), sys.desafio_papel(varchar), sys.responde_papel(varchar, text),
    sys.empresta_papel(varchar), sys.habilita_papel(varchar), sys.papel_nao_fica() FROM PUBLIC;
